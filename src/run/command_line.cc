/*
 * Turns the argument list into a mode with an optional date, then runs that mode. Parsing walks
 * the arguments from left to right, gathers their option bits and looks the finished set up in the
 * table of accepted forms; the date is judged after the combination has been accepted. A refusal
 * comes back as an ordinary CommandLine value carrying its sentence, so parsing itself prints
 * nothing. The dispatcher takes the local date from the injected clock, passes it to the parser
 * and hands the parsed date on in its own copy of the run options.
 */
#include "run/command_line.h"

#include <fmt/format.h>

#include <iostream>
#include <string_view>

#include "base/log.h"
#include "report/report_name.h"
#include "run/show_sql.h"
#include "run/site_check.h"

namespace marvok {

namespace {

// The options, one bit each.
enum Option : unsigned { kCheck = 1, kDate = 2, kShowSql = 4, kVersion = 8, kHelp = 16 };

struct OptionSpec {
  std::string_view name;
  Option bit;
  bool takesValue;
};

constexpr OptionSpec kOptions[] = {
    {"--check", kCheck, false},
    {"--date", kDate, true},
    {"--show-sql", kShowSql, false},
    {"--version", kVersion, false},
    {"--help", kHelp, false},
};

// Every combination the program accepts, whatever the order on the line.
// A scheduler line with anything else is a mistake better reported than
// guessed at.
struct Form {
  // The exact set of bits, not a minimum: --check with --date is 1 | 2 = 3 and needs its own row,
  // because the parser compares with ==.
  unsigned options;
  Mode mode;
};

constexpr Form kForms[] = {
    {0, Mode::Report},
    {kDate, Mode::Report},
    {kCheck, Mode::Check},
    {kCheck | kDate, Mode::Check},
    {kShowSql, Mode::ShowSql},
    {kShowSql | kDate, Mode::ShowSql},
    {kVersion, Mode::Version},
    {kHelp, Mode::Help},
};

// Options that are only ever given alone.
constexpr unsigned kAlone = kVersion | kHelp;

// Starts from a fresh CommandLine, so a refusal carries no Date even when a valid one was on the
// line.
CommandLine wrong(std::string problem, bool showUsage = true) {
  CommandLine cl;
  cl.What = Mode::WrongUsage;
  cl.Problem = std::move(problem);
  cl.ShowUsage = showUsage;
  return cl;
}

// Expects a single bit. A combined value such as 3 equals no row and gives an empty name.
std::string_view nameOf(unsigned bit) {
  for (const OptionSpec& o : kOptions)
    if (o.bit == bit) return o.name;
  return "";
}

// What is wrong with a combination that is not in kForms; `order` holds the
// options as given. Names the first two options that no form accepts together.
std::string combinationProblem(const std::vector<unsigned>& order) {
  // A subset test: a pair is compatible when some form contains both options. 1 | 2 = 3 lies
  // within the --check --date row, while 1 | 4 = 5 lies within none.
  const auto together = [](unsigned options) {
    for (const Form& f : kForms)
      if ((f.options & options) == options) return true;
    return false;
  };
  for (size_t i = 0; i < order.size(); ++i) {
    // Starts at 0 rather than i + 1 so that each pair is met from both sides. For --check
    // --version, the first meeting is skipped below and the second, with --version first, gives
    // the "stands alone" message.
    for (size_t j = 0; j < order.size(); ++j) {
      if (i == j || together(order[i] | order[j])) continue;
      if (order[i] & kAlone) {
        return fmt::format("{} stands alone: it cannot be combined with {}", nameOf(order[i]), nameOf(order[j]));
      }
      if (order[j] & kAlone) continue;  // reported from its own side
      return fmt::format("{} and {} cannot be combined", nameOf(order[i]), nameOf(order[j]));
    }
  }
  return "these options cannot be combined";
}

constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// Stricter than std::stoi, which would take a sign or leading spaces: "+026" is refused here
// instead of being read as 26. An empty string is refused too.
bool allDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// The date of --date, or the problem with it.
CommandLine parseDate(const std::string& text, const CivilDate& today) {
  const std::string yesterday = formatDate(addDays(today, -1));
  // The length test must come first: the indexing and substr calls after it rely on ten characters
  // being there.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !allDigits(text.substr(0, 4)) ||
      !allDigits(text.substr(5, 2)) || !allDigits(text.substr(8, 2))) {
    return wrong(fmt::format("--date '{}' is not a date: write it as YYYY-MM-DD, for example {} for yesterday's "
                             "report",
                             text, yesterday),
                 false);
  }
  // std::stoi cannot throw here, since each part is known to be two or four digits.
  const CivilDate d{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
  // Checked before the day, because daysInMonth and the index into kMonthNames need a month from 1
  // to 12.
  if (d.Month < 1 || d.Month > 12) {
    return wrong(fmt::format("--date {} is not a day of the calendar: there is no month {}", text, d.Month), false);
  }
  if (d.Day < 1 || d.Day > daysInMonth(d.Year, d.Month)) {
    return wrong(fmt::format("--date {} is not a day of the calendar: {} {} has {} days", text,
                             kMonthNames[d.Month - 1], d.Year, daysInMonth(d.Year, d.Month)),
                 false);
  }
  // Both range limits are inclusive: today passes here, and the earliest date passes the next
  // test.
  if (daysFromCivil(d) > daysFromCivil(today)) {
    return wrong(fmt::format("--date {} is in the future (today is {}): a day's report can be made from that day on",
                             text, formatDate(today)),
                 false);
  }
  if (daysFromCivil(d) < daysFromCivil(kEarliestReportDate)) {
    return wrong(fmt::format("--date {} is before {}, the earliest date accepted", text,
                             formatDate(kEarliestReportDate)),
                 false);
  }
  // A day the local zone skipped whole (Samoa went from 29 to 31 December
  // 2011) has no hours: its first instant is the next day's.
  if (localMidnight(d).Unix == localMidnight(addDays(d, 1)).Unix) {
    return wrong(fmt::format("--date {} is a day that this machine's time zone skipped: its clocks went from {} "
                             "straight to {}, so there is no such day here",
                             text, formatDate(addDays(d, -1)), formatDate(addDays(d, 1))),
                 false);
  }
  // What keeps its default, Report; the caller replaces it with the mode of the matched form.
  CommandLine cl;
  cl.Date = d;
  return cl;
}

}  // namespace

// The order of the checks decides which of several problems is reported: first a faulty argument,
// from left to right, then the combination, then the date. So --check --version --foo complains
// about --foo.
CommandLine parseCommandLine(const std::vector<std::string>& args, const CivilDate& today) {
  unsigned given = 0;
  // The bit set loses the order on the line; this keeps it for the wording of combinationProblem.
  std::vector<unsigned> order;
  std::string dateText;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view value;
    bool hasValue = false;
    // "--date=2025-03-04" is read as "--date 2025-03-04".
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
      // An empty value still counts as a value: "--date=" does not take the next argument, and
      // parseDate then refuses the empty text.
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& o : kOptions)
      if (o.name == arg) spec = &o;
    if (!spec) return wrong(fmt::format("unknown argument '{}'", args[i]));
    if (given & spec->bit) return wrong(fmt::format("{} is given twice", spec->name));
    if (spec->takesValue && !hasValue) {
      // An argument beginning with "--" is read as the next option, so "--date --check" reports a
      // missing date rather than a malformed one.
      if (i + 1 == args.size() || args[i + 1].rfind("--", 0) == 0) {
        return wrong(fmt::format("{} needs a date after it: {} YYYY-MM-DD", spec->name, spec->name));
      }
      // Moves i past the value, which would otherwise be examined as an option in the next round.
      value = args[++i];
      hasValue = true;
    } else if (!spec->takesValue && hasValue) {
      return wrong(fmt::format("{} takes no value", spec->name));
    }
    given |= spec->bit;
    order.push_back(spec->bit);
    if (spec->bit == kDate) dateText = std::string(value);
  }
  const Form* form = nullptr;
  for (const Form& f : kForms)
    if (f.options == given) form = &f;
  if (!form) return wrong(combinationProblem(order));

  CommandLine cl;
  if (given & kDate) {
    // Replaces the whole of cl, so the mode has to be set after this and not before.
    cl = parseDate(dateText, today);
    if (cl.What == Mode::WrongUsage) return cl;
  }
  cl.What = form->mode;
  return cl;
}

std::string versionText() { return fmt::format("marvok-report {} (commit {})\n", appVersion, sourceCommit()); }

std::string usageText() {
  return "Usage: marvok-report [--check | --show-sql] [--date YYYY-MM-DD]\n"
         "       marvok-report --version | --help\n"
         "\n"
         "Without an argument: reads config.yaml in the working directory, builds the door\n"
         "activity report, saves it there and e-mails it; the run log is marvok-log.txt.\n"
         "\n"
         "  --check    checks config.yaml, the database (login, doors, queries), the mail\n"
         "             server (TLS, login) and that the working directory is writable;\n"
         "             writes no report, sends no e-mail, leaves marvok-log.txt as it is.\n"
         "             Exit status 0 when every check passed, 1 otherwise.\n"
         "  --show-sql prints the run's database statements with their parameters (three,\n"
         "             four with report.includeabsent) and this run's values, to run in\n"
         "             SQL Server Management Studio;\n"
         "             connects to nothing, shows no password or connection string.\n"
         "  --date YYYY-MM-DD\n"
         "             the run as it would have been on that day (today or earlier): the\n"
         "             gobackdays days before it, the report file named with it, the\n"
         "             e-mail sent; with --check or --show-sql, that day's window.\n"
         "  --version  prints the version.\n"
         "  --help     prints this text.\n";
}

int runCommandLine(const std::vector<std::string>& args, const RunOptions& opts) {
  std::ostream& out = opts.out ? *opts.out : std::cout;
  std::ostream& err = opts.err ? *opts.err : std::cerr;
  const std::time_t now = opts.now ? opts.now() : std::time(nullptr);
  const CommandLine cl = parseCommandLine(args, toLocal(now).Local.Date());
  RunOptions run = opts;
  // Overwrites whatever the caller had put in reportDate, also when no --date was given.
  run.reportDate = cl.Date;
  switch (cl.What) {
    case Mode::Report:
      return runReport(run);
    case Mode::Check:
      return runCheck(run);
    case Mode::ShowSql:
      return runShowSql(run);
    case Mode::Version:
      out << versionText();
      out.flush();
      return 0;
    case Mode::Help:
      out << usageText();
      out.flush();
      return 0;
    // Leaves the switch for the shared error output below; the other modes return from their own
    // case.
    case Mode::WrongUsage:
      break;
  }
  err << "marvok-report: " << cl.Problem << "\n";
  if (cl.ShowUsage) err << "\n" << usageText();
  err.flush();
  return 2;
}

}  // namespace marvok
