// marvok-report: the unattended door activity report. No arguments; reads
// config.yaml from the working directory.
#include <iostream>

#include "run/report_run.h"

int main() {
  marvok::RunOptions opts;
  return marvok::runReport(opts);
}
