// The program's command line: no argument runs the report as the scheduler
// does. Every option and every combination of options the program accepts
// is listed in one table in command_line.cc; anything else is a wrong usage
// (exit status 2) reported before anything else happens. Parsing is kept
// apart from acting on it so that every form can be tested in process.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "base/timepoint.h"
#include "run/report_run.h"

namespace marvok {

enum class Mode { Report, Check, ShowSql, Version, Help, WrongUsage };

struct CommandLine {
  Mode What = Mode::Report;
  std::optional<CivilDate> Date;  // --date: the run as it would have been on that day
  std::string Problem;            // with WrongUsage: what is wrong, in one sentence
  bool ShowUsage = true;          // with WrongUsage: the usage block helps (not for a wrong date)
};

// `args` are the arguments after the program name; `today` is the local
// date, the latest one --date accepts.
CommandLine parseCommandLine(const std::vector<std::string>& args, const CivilDate& today);

// The earliest date --date accepts.
inline constexpr CivilDate kEarliestReportDate{2000, 1, 1};

// "marvok-report 1.4.0 (commit 0123456789ab)\n"
std::string versionText();
// The usage block printed by --help and, on standard error, after a wrong argument.
std::string usageText();

// Acts on the command line and returns the exit status: the run's (0/1),
// the check's (0 all passed, 1 otherwise), --show-sql's (0, 1 when
// config.yaml cannot be loaded), 0 for --version and --help, 2 for a wrong
// usage. `opts` carries the streams, the clock and everything tests
// vary; the date of --date is added to it.
int runCommandLine(const std::vector<std::string>& args, const RunOptions& opts);

}  // namespace marvok
