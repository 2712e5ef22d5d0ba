#include "run/command_line.h"

#include <fmt/format.h>

#include <iostream>

#include "base/log.h"
#include "run/show_sql.h"
#include "run/site_check.h"

namespace marvok {

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  if (args.empty()) return cl;
  // One option at most: a scheduler line with anything more is a mistake
  // better reported than guessed at.
  if (args.size() > 1) {
    cl.What = Mode::WrongUsage;
    cl.Unknown = args[1];
    return cl;
  }
  const std::string& a = args[0];
  if (a == "--check") {
    cl.What = Mode::Check;
  } else if (a == "--show-sql") {
    cl.What = Mode::ShowSql;
  } else if (a == "--version") {
    cl.What = Mode::Version;
  } else if (a == "--help") {
    cl.What = Mode::Help;
  } else {
    cl.What = Mode::WrongUsage;
    cl.Unknown = a;
  }
  return cl;
}

std::string versionText() { return fmt::format("marvok-report {}\n", appVersion); }

std::string usageText() {
  return "Usage: marvok-report [--check | --show-sql | --version | --help]\n"
         "\n"
         "Without an argument: reads config.yaml in the working directory, builds the door\n"
         "activity report, saves it there and e-mails it; the run log is marvok-log.txt.\n"
         "\n"
         "  --check    checks config.yaml, the database (login, doors, queries), the mail\n"
         "             server (TLS, login) and that the working directory is writable;\n"
         "             writes no report, sends no e-mail, leaves marvok-log.txt as it is.\n"
         "             Exit status 0 when every check passed, 1 otherwise.\n"
         "  --show-sql prints the run's three database statements with their parameters\n"
         "             and this run's values, to run in SQL Server Management Studio;\n"
         "             connects to nothing, shows no password or connection string.\n"
         "  --version  prints the version.\n"
         "  --help     prints this text.\n";
}

int runCommandLine(const std::vector<std::string>& args, const RunOptions& opts) {
  std::ostream& out = opts.out ? *opts.out : std::cout;
  std::ostream& err = opts.err ? *opts.err : std::cerr;
  const CommandLine cl = parseCommandLine(args);
  switch (cl.What) {
    case Mode::Report:
      return runReport(opts);
    case Mode::Check:
      return runCheck(opts);
    case Mode::ShowSql:
      return runShowSql(opts);
    case Mode::Version:
      out << versionText();
      out.flush();
      return 0;
    case Mode::Help:
      out << usageText();
      out.flush();
      return 0;
    case Mode::WrongUsage:
      break;
  }
  err << fmt::format("marvok-report: unknown argument '{}'\n\n", cl.Unknown) << usageText();
  err.flush();
  return 2;
}

}  // namespace marvok
