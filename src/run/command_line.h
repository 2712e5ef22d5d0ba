// The program's command line: no argument runs the report as the scheduler
// does; --check, --show-sql, --version and --help are the only options, each
// alone. Parsing is kept
// apart from acting on it so that every form can be tested in process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "run/report_run.h"

namespace marvok {

enum class Mode { Report, Check, ShowSql, Version, Help, WrongUsage };

struct CommandLine {
  Mode What = Mode::Report;
  std::string Unknown;  // with WrongUsage: the argument that was not understood
};

// `args` are the arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// "marvok-report 1.4.0\n"
std::string versionText();
// The usage block printed by --help and, on standard error, after a wrong argument.
std::string usageText();

// Acts on the command line and returns the exit status: the run's (0/1),
// the check's (0 all passed, 1 otherwise), --show-sql's (0, 1 when config.yaml
// cannot be loaded), 0 for --version and --help, 2 for
// a wrong argument. `opts` carries the streams and everything tests vary.
int runCommandLine(const std::vector<std::string>& args, const RunOptions& opts);

}  // namespace marvok
