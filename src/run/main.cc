// marvok-report: the unattended door activity report. No arguments; reads
// config.yaml from the working directory.
#include <iostream>

#include "base/console.h"
#include "run/report_run.h"

int main() {
  marvok::prepareConsole();
  marvok::RunOptions opts;
  return marvok::runReport(opts);
}
