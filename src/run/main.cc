// marvok-report: the unattended door activity report. Without arguments it
// reads config.yaml from the working directory and runs the report;
// --check, --version and --help are described in command_line.h.
#include <string>
#include <vector>

#include "base/console.h"
#include "base/console_lines.h"
#include "mail/tls_client.h"
#include "run/command_line.h"

int main(int argc, char** argv) {
  const marvok::Utf8Console console;  // put back as it was when main returns
  marvok::initTls();
  const std::vector<std::string> args(argv + 1, argv + argc);
  marvok::RunOptions opts;
  opts.journalOut = marvok::stdoutIsJournal();
  opts.journalErr = marvok::stderrIsJournal();
  return marvok::runCommandLine(args, opts);
}
