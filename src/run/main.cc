// marvok-report: the unattended door activity report. Without arguments it
// reads config.yaml from the working directory and runs the report;
// --check, --version and --help are described in command_line.h.
#include <string>
#include <vector>

#include "run/command_line.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return marvok::runCommandLine(args, marvok::RunOptions());
}
