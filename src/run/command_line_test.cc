// The command line: what each argument form selects, what is wrong with the
// forms it refuses, and the program run as a process with --version, --help
// and a wrong argument.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

// A fixed date keeps the cases independent of the clock. It also fixes the "yesterday" in the
// messages as 2026-03-14.
constexpr CivilDate kToday{2026, 3, 15};

// Covers each row of kForms; the forms that combine --date with another option appear in both
// orders, or in both spellings of the date. A new row there needs its case here.
TEST(CommandLine, EachFormSelectsItsMode) {
  struct Case { std::vector<std::string> args; Mode want; std::optional<CivilDate> date; };
  const Case cases[] = {
      {{}, Mode::Report, std::nullopt},
      {{"--check"}, Mode::Check, std::nullopt},
      {{"--version"}, Mode::Version, std::nullopt},
      {{"--help"}, Mode::Help, std::nullopt},
      {{"--date", "2026-03-14"}, Mode::Report, CivilDate{2026, 3, 14}},
      {{"--date=2026-03-14"}, Mode::Report, CivilDate{2026, 3, 14}},
      {{"--date", "2026-03-15"}, Mode::Report, kToday},  // today: the scheduled run's own window
      {{"--date", "2024-02-29"}, Mode::Report, CivilDate{2024, 2, 29}},
      {{"--date", "2000-01-01"}, Mode::Report, CivilDate{2000, 1, 1}},
      {{"--check", "--date", "2026-03-01"}, Mode::Check, CivilDate{2026, 3, 1}},
      {{"--date", "2026-03-01", "--check"}, Mode::Check, CivilDate{2026, 3, 1}},
      {{"--show-sql"}, Mode::ShowSql, std::nullopt},
      {{"--show-sql", "--date", "2026-03-01"}, Mode::ShowSql, CivilDate{2026, 3, 1}},
      {{"--date=2026-03-01", "--show-sql"}, Mode::ShowSql, CivilDate{2026, 3, 1}},
  };
  for (const auto& c : cases) {
    const CommandLine cl = parseCommandLine(c.args, kToday);
    // Printing the problem along with the arguments shows at once why a form that should pass was
    // refused.
    EXPECT_EQ(cl.What, c.want) << ::testing::PrintToString(c.args) << ": " << cl.Problem;
    EXPECT_EQ(cl.Date, c.date) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.Problem, "") << ::testing::PrintToString(c.args);
  }
}

// The sentences are compared whole, so a change of wording in command_line.cc has to be made here
// as well. Several cases hold two options in a deliberate order, because the message depends on
// which one came first.
TEST(CommandLine, WrongUsageSaysWhatIsWrong) {
  // usage is true for a mistake in the arguments and false for a mistake in the date itself, where
  // the sentence alone is enough.
  struct Case { std::vector<std::string> args; const char* problem; bool usage; };
  const Case cases[] = {
      {{"check"}, "unknown argument 'check'", true},
      {{"--CHECK"}, "unknown argument '--CHECK'", true},
      {{"-h"}, "unknown argument '-h'", true},
      {{""}, "unknown argument ''", true},
      {{"--check", "config.yaml"}, "unknown argument 'config.yaml'", true},
      {{"--date", "2026-03-01", "2026-03-02"}, "unknown argument '2026-03-02'", true},
      {{"--check", "--check"}, "--check is given twice", true},
      {{"--date", "2026-03-01", "--date=2026-03-02"}, "--date is given twice", true},
      {{"--check", "--version"}, "--version stands alone: it cannot be combined with --check", true},
      {{"--show-sql", "--check"}, "--show-sql and --check cannot be combined", true},
      {{"--check", "--date", "2026-03-01", "--show-sql"}, "--check and --show-sql cannot be combined",
       true},
      {{"--show-sql", "--show-sql"}, "--show-sql is given twice", true},
      {{"--show-sql", "--help"}, "--help stands alone: it cannot be combined with --show-sql", true},
      {{"--help", "--date", "2026-03-01"}, "--help stands alone: it cannot be combined with --date", true},
      {{"--version", "--help"}, "--version stands alone: it cannot be combined with --help", true},
      {{"--date"}, "--date needs a date after it: --date YYYY-MM-DD", true},
      {{"--date", "--check"}, "--date needs a date after it: --date YYYY-MM-DD", true},
      {{"--check=yes"}, "--check takes no value", true},
      // The date itself: malformed, not a day of the calendar, in the future, too early.
      {{"--date", "2026-3-1"},
       "--date '2026-3-1' is not a date: write it as YYYY-MM-DD, for example 2026-03-14 for yesterday's report", false},
      {{"--date", "14.03.2026"},
       "--date '14.03.2026' is not a date: write it as YYYY-MM-DD, for example 2026-03-14 for yesterday's report",
       false},
      {{"--date", "2026-03-01T00:00"},
       "--date '2026-03-01T00:00' is not a date: write it as YYYY-MM-DD, for example 2026-03-14 for yesterday's "
       "report",
       false},
      {{"--date", "+026-03-01"},
       "--date '+026-03-01' is not a date: write it as YYYY-MM-DD, for example 2026-03-14 for yesterday's report",
       false},
      {{"--date="},
       "--date '' is not a date: write it as YYYY-MM-DD, for example 2026-03-14 for yesterday's report", false},
      {{"--date", "2026-02-30"}, "--date 2026-02-30 is not a day of the calendar: February 2026 has 28 days", false},
      {{"--date", "2025-02-29"}, "--date 2025-02-29 is not a day of the calendar: February 2025 has 28 days", false},
      {{"--date", "2025-04-31"}, "--date 2025-04-31 is not a day of the calendar: April 2025 has 30 days", false},
      {{"--date", "2025-01-00"}, "--date 2025-01-00 is not a day of the calendar: January 2025 has 31 days", false},
      {{"--date", "2025-13-01"}, "--date 2025-13-01 is not a day of the calendar: there is no month 13", false},
      {{"--date", "2025-00-01"}, "--date 2025-00-01 is not a day of the calendar: there is no month 0", false},
      {{"--date", "2026-03-16"},
       "--date 2026-03-16 is in the future (today is 2026-03-15): a day's report can be made from that day on", false},
      {{"--check", "--date", "2027-01-01"},
       "--date 2027-01-01 is in the future (today is 2026-03-15): a day's report can be made from that day on", false},
      {{"--date", "1999-12-31"}, "--date 1999-12-31 is before 2000-01-01, the earliest date accepted", false},
  };
  for (const auto& c : cases) {
    const CommandLine cl = parseCommandLine(c.args, kToday);
    EXPECT_EQ(cl.What, Mode::WrongUsage) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.Problem, c.problem) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.ShowUsage, c.usage) << ::testing::PrintToString(c.args);
    // Holds even where the date on the line was valid, as in --check --date 2026-03-01 --show-sql:
    // the combination is refused before the date is parsed.
    EXPECT_EQ(cl.Date, std::nullopt) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, ADayTheZoneSkippedIsNamedAsSuch) {
  // Samoa moved across the date line: 29 December 2011 23:59:59 -10:00 was
  // followed by 31 December 00:00:00 +14:00.
  marvok::testing::ScopedTZ tz("Pacific/Apia");
  // In this zone the midnights of 30 and 31 December 2011 are the same instant, which is the
  // equality parseDate looks for. The date lies between the earliest date and kToday, so no
  // earlier test refuses it.
  const CommandLine skipped = parseCommandLine({"--date", "2011-12-30"}, kToday);
  EXPECT_EQ(skipped.What, Mode::WrongUsage);
  EXPECT_EQ(skipped.Problem,
            "--date 2011-12-30 is a day that this machine's time zone skipped: its clocks went from 2011-12-29 "
            "straight to 2011-12-31, so there is no such day here");
  EXPECT_FALSE(skipped.ShowUsage);
  // The days on either side of the gap must stay valid; a comparison that is off by one day would
  // refuse one of them.
  for (const char* day : {"2011-12-29", "2011-12-31"}) {
    const CommandLine cl = parseCommandLine({"--date", day}, kToday);
    EXPECT_EQ(cl.What, Mode::Report) << day << ": " << cl.Problem;
  }
  // Elsewhere that date is an ordinary day.
  marvok::testing::ScopedTZ utc("UTC");
  // The same date passes under UTC, which shows that the refusal came from the zone and not from
  // the date.
  EXPECT_EQ(parseCommandLine({"--date", "2011-12-30"}, kToday).What, Mode::Report);
}

// Goes through runCommandLine rather than the parser, because the conversion from clock to local
// date happens there.
TEST(CommandLine, TheDateIsJudgedAgainstTheInjectedLocalToday) {
  // Before anything else happens, and by the run's own clock: 2026-03-15
  // 00:30 in Tokyo is still 2026-03-14 in UTC.
  marvok::testing::ScopedTZ tz("Asia/Tokyo");
  marvok::testing::TempDir dir;
  std::ostringstream out, err;
  RunOptions opts;
  opts.workDir = dir.path();
  // Tokyo is nine hours ahead of UTC, so 15:30 on the 14th is already 00:30 on the 15th there.
  opts.now = [] { return std::time_t{1773502200}; };  // 2026-03-14T15:30:00Z
  opts.out = &out;
  opts.err = &err;
  EXPECT_EQ(runCommandLine({"--date", "2026-03-16"}, opts), 2);
  // The status alone would not show which day was used, since 2026-03-16 is in the future either
  // way. The "today is 2026-03-15" in the text does: a date taken in UTC would read 2026-03-14.
  EXPECT_EQ(err.str(),
            "marvok-report: --date 2026-03-16 is in the future (today is 2026-03-15): a day's report can be made "
            "from that day on\n");
  EXPECT_EQ(out.str(), "");
  // The run's directory stays empty because a wrong usage returns before any of the run functions
  // is called.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Starts the built program instead of calling the functions, so the real exit status and the two
// real output streams are tested.
TEST(CommandLine, ProgramAnswersVersionHelpAndWrongArguments) {
  // In an empty directory: none of these forms may read config.yaml or
  // create anything there.
  marvok::testing::TempDir dir;
  // The expected texts are beginnings only, as the rest varies: the commit after the version, the
  // remaining usage text, and the current date in the future-date message.
  struct Case { std::vector<std::string> args; int status; const char* outStart; const char* errStart; };
  // The child process reads the real clock, so the future date is set in 2999 to stay in the
  // future.
  const Case cases[] = {
      {{"--version"}, 0, "marvok-report 1.4.0 (commit ", ""},
      {{"--help"}, 0, "Usage: marvok-report [--check | --show-sql] [--date YYYY-MM-DD]\n", ""},
      {{"--verbose"}, 2, "", "marvok-report: unknown argument '--verbose'\n\nUsage: marvok-report [--check"},
      {{"--check", "--help"}, 2, "",
       "marvok-report: --help stands alone: it cannot be combined with --check\n\nUsage: marvok-report"},
      {{"--date", "2000-02-30"}, 2, "",
       "marvok-report: --date 2000-02-30 is not a day of the calendar: February 2000 has 29 days\n"},
      {{"--check", "--date", "2999-01-01"}, 2, "", "marvok-report: --date 2999-01-01 is in the future (today is "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {MARVOK_REPORT_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    marvok::testing::ProcessOptions opts;
    // All cases share one directory, so the single emptiness check after the loop covers every one
    // of them.
    opts.workDir = dir.path();
    const marvok::testing::ProcessResult r = marvok::testing::runProcess(argv, opts);
    SCOPED_TRACE(argv.back());
    EXPECT_EQ(r.exitCode, c.status);
    // rfind with position 0 can match only at the very start, which makes it a "starts with" test.
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
    // An empty beginning matches any output, so a stream that must stay silent needs this second
    // comparison. The same goes for standard error below.
    if (*c.outStart == '\0') {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
    if (*c.errStart == '\0') {
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// --version names the commit the program was built from: git's HEAD in a
// checkout (the build rewrites the commit at every build), the hash git
// archive wrote into cmake/source-commit.txt in a source archive.
TEST(CommandLine, VersionNamesTheCommitOfTheTree) {
  marvok::testing::ProcessOptions opts;
  const marvok::testing::ProcessResult git =
      marvok::testing::runProcess({"/usr/bin/git", "-C", MARVOK_SOURCE_DIR, "rev-parse", "HEAD"}, opts);
  std::string commit;
  // A failing git is no test failure: it means that the tree is not a usable checkout, and the
  // file written for archives is read instead.
  if (git.exitCode == 0) {
    commit = git.out;
  } else {
    std::ifstream in(std::string(MARVOK_SOURCE_DIR) + "/cmake/source-commit.txt");
    std::getline(in, commit);
  }
  // Fatal, because the comparison below needs at least the 12 characters that --version shows.
  ASSERT_GE(commit.size(), 12u) << "no commit found for " << MARVOK_SOURCE_DIR;
  const marvok::testing::ProcessResult r = marvok::testing::runProcess({MARVOK_REPORT_BIN, "--version"}, opts);
  EXPECT_EQ(r.exitCode, 0);
  // Taking 12 characters also drops the line break that ends git's output. The whole line is
  // compared, so extra output would fail the test too.
  EXPECT_EQ(r.out, "marvok-report 1.4.0 (commit " + commit.substr(0, 12) + ")\n")
      << "(a build older than the last commit names the commit before: build again)";
}

// An empty directory makes the configuration check fail, and the other checks that depend on it
// cannot pass either.
TEST(CommandLine, CheckWithoutConfigurationFailsAndSaysWhere) {
  marvok::testing::TempDir dir;
  marvok::testing::ProcessOptions opts;
  opts.workDir = dir.path();
  const marvok::testing::ProcessResult r = marvok::testing::runProcess({MARVOK_REPORT_BIN, "--check"}, opts);
  EXPECT_EQ(r.exitCode, 1);
  // Searched for as a part of the output, because the text after the colon is the reason for the
  // failed opening and is not fixed here.
  EXPECT_NE(r.out.find("❌ Configuration: error opening config file 'config.yaml': "), std::string::npos) << r.out;
  // The advice names the directory in which config.yaml was looked for.
  EXPECT_NE(r.out.find("\n   💡 there is no config.yaml in the working directory " +
                       std::filesystem::canonical(dir.path()).string() + ": put config.yaml there"),
            std::string::npos)
      << r.out;
  // This check passes without a configuration, and it is the one that the "1 of 7" below counts.
  EXPECT_NE(r.out.find("✅ Working directory: "), std::string::npos);
  EXPECT_NE(r.out.find("\n1 of 7 checks passed.\n"), std::string::npos) << r.out;
  // The failed checks are reported on standard output; standard error stays empty although the
  // exit status is 1.
  EXPECT_EQ(r.err, "");
  // The working directory check has just tested that files can be written here, so this also shows
  // that it cleaned up after itself.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace marvok
