#include "run/report_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <utility>
#include <vector>

#include "base/timepoint.h"
#include "support/day_start_cases.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

using testing::ScopedTZ;

std::time_t at(const CivilDate& d, int hour, int minute) {
  return static_cast<std::time_t>(localMidnight(d).Unix + hour * 3600 + minute * 60);
}

// Where the clocks skip midnight the day begins at 01:00; where midnight comes
// twice, at the first. The Windows build is held to the same table.
TEST(ReportWindow, DaysBeginAtTheirFirstInstantWhereClocksChangeAtMidnight) {
  for (const testing::DayStartCase& c : testing::dayStartCases()) {
    ScopedTZ tz(c.zone);
    const std::string name = std::string(c.zone) + " " + formatDate(c.day);
    const ZonedTime z = localMidnight(c.day);
    EXPECT_EQ(z.Unix, c.unix) << name << ": " << formatRFC3339(z);
    EXPECT_EQ(formatRFC3339(z), c.local) << name;
    // A run the next day with one day back: the window starts there, and its
    // one report day is that day.
    const ReportWindow w = reportWindow(static_cast<std::time_t>(c.unix + 30 * 3600), 1);
    EXPECT_EQ(formatRFC3339(w.startDate), c.local) << name;
    EXPECT_EQ(w.startDate.Local.Date(), c.day) << name;
    EXPECT_EQ(w.endDateInclusive, c.day) << name;
    // The same for a run with --date on the next day, whatever the clock says.
    const ReportWindow given = reportWindowFor(addDays(c.day, 1), 1);
    EXPECT_EQ(formatRFC3339(given.startDate), c.local) << name;
    EXPECT_EQ(given.startDate.Unix, c.unix) << name;
    EXPECT_EQ(given.endDateInclusive, c.day) << name;
    // And the day itself, as the window's end.
    EXPECT_EQ(reportWindowFor(c.day, 3).endDateExclusive.Unix, c.unix) << name;
  }
}

TEST(ReportWindow, CalendarDaysBeforeToday) {
  ScopedTZ tz("Europe/Amsterdam");
  struct Case { CivilDate today; int goback; const char* start; const char* lastDay; const char* startRFC; const char* endRFC; };
  const Case cases[] = {
      // A run on 1 March with one day reports the last day of February.
      {{2025, 3, 1}, 1, "2025-02-28", "2025-02-28", "2025-02-28T00:00:00+01:00", "2025-03-01T00:00:00+01:00"},
      {{2024, 3, 1}, 1, "2024-02-29", "2024-02-29", "2024-02-29T00:00:00+01:00", "2024-03-01T00:00:00+01:00"},
      // Across the spring change both ends stay at local midnight.
      {{2025, 4, 2}, 7, "2025-03-26", "2025-04-01", "2025-03-26T00:00:00+01:00", "2025-04-02T00:00:00+02:00"},
      // And across the autumn change.
      {{2025, 10, 28}, 3, "2025-10-25", "2025-10-27", "2025-10-25T00:00:00+02:00", "2025-10-28T00:00:00+01:00"},
  };
  for (const auto& c : cases) {
    for (int hour : {0, 6, 23}) {
      ReportWindow w = reportWindow(at(c.today, hour, 30), c.goback);
      EXPECT_EQ(formatDate(w.startDate.Local.Date()), c.start);
      EXPECT_EQ(formatDate(w.endDateInclusive), c.lastDay);
      EXPECT_EQ(formatRFC3339(w.startDate), c.startRFC);
      EXPECT_EQ(formatRFC3339(w.endDateExclusive), c.endRFC);
      EXPECT_EQ(w.today, c.today);
    }
  }
}

using Event = std::pair<EventKind, std::string>;

struct RunOutcome {
  int status;
  std::string out, err, log;
  std::vector<Event> events;
};

RunOutcome runIn(const testing::TempDir& dir, std::time_t now) {
  std::ostringstream out, err;
  RunOptions opts;
  opts.workDir = dir.path();
  opts.now = [now] { return now; };
  opts.out = &out;
  opts.err = &err;
  RunOutcome r;
  opts.event = [&r](EventKind kind, const std::string& text) { r.events.emplace_back(kind, text); };
  r.status = runReport(opts);
  r.out = out.str();
  r.err = err.str();
  r.log = dir.read("marvok-log.txt");
  return r;
}

TEST(ReportRun, LogThatCannotBeCreatedStopsTheRun) {
  testing::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("marvok-log.txt").c_str(), 0755), 0);
  std::ostringstream out, err;
  RunOptions opts;
  opts.workDir = dir.path();
  opts.out = &out;
  opts.err = &err;
  std::vector<Event> events;
  opts.event = [&events](EventKind kind, const std::string& text) { events.emplace_back(kind, text); };
  EXPECT_EQ(runReport(opts), 1);
  EXPECT_EQ(out.str().rfind("❌ FATAL: Could not create log file: ", 0), 0u) << out.str();
  // The console line, without its line end, is the error event's text.
  EXPECT_EQ(events, (std::vector<Event>{{EventKind::Error, out.str().substr(0, out.str().size() - 1)}}));
}

TEST(ReportRun, ConfigurationProblemsAreFatalWithTheirTexts) {
  ScopedTZ tz("UTC");
  const std::time_t now = at({2025, 3, 4}, 6, 0);
  struct Case { const char* name; const char* config; const char* logLine; const char* stderrText; };
  const Case cases[] = {
      {"no file", nullptr, "❌ FATAL: Error loading config.yaml: error opening config file",
       "2025/03/04 06:00:00 ❌ Fatal error loading config: error opening config file"},
      {"unknown key", "query:\n  showdoors: true\n",
       "❌ FATAL: Error loading config.yaml: error decoding config YAML from",
       "2025/03/04 06:00:00 ❌ Fatal error loading config: error decoding config YAML from"},
      {"no doors",
       "database: {connectionstring: 'Driver=FreeTDS;PWD=hunter2'}\n"
       "smtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example, sendto: t@x.example, smtpuser: u, smtppass: topsecret}\n",
       "❌ FATAL: No doors specified in config.yaml under 'doors:'.",
       "2025/03/04 06:00:00 ❌ No doors specified in config.yaml under 'doors:'.\n"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    if (c.config) dir.write("config.yaml", c.config);
    RunOutcome r = runIn(dir, now);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.log.find(c.logLine), std::string::npos) << c.name << "\n" << r.log;
    EXPECT_EQ(r.err.rfind(c.stderrText, 0), 0u) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.back(), '\n');
    // One error event: the standard-error line without its stamp and line end.
    EXPECT_EQ(r.events, (std::vector<Event>{{EventKind::Error, r.err.substr(20, r.err.size() - 21)}})) << c.name;
    EXPECT_EQ(r.out.find("Processing complete"), std::string::npos) << c.name;
    EXPECT_EQ(r.log.find("hunter2"), std::string::npos);
    EXPECT_EQ(r.log.find("topsecret"), std::string::npos);
    for (const Event& e : r.events) {
      EXPECT_EQ(e.second.find("hunter2"), std::string::npos);
      EXPECT_EQ(e.second.find("topsecret"), std::string::npos);
    }
  }
}

// The hints follow the whole message on standard error, in the run log and
// in the event; the warnings of a file that loaded go to the run log and the
// console, and never show a secret.
TEST(ReportRun, HintsFollowTheMessageAndWarningsGoToLogAndConsole) {
  ScopedTZ tz("UTC");
  const std::time_t now = at({2025, 3, 4}, 6, 0);
  const std::string smtp =
      "smtp: {smtphost: h, smtpport: 25, sendfrom: f@x.example, sendto: t@x.example, smtpuser: u}\n";
  {
    testing::TempDir dir;
    dir.write("config.yaml", "database: {connectionstring: 'Driver=FreeTDS;PWD=hunter2'}\n" + smtp +
                                 "query:\n  gobackdays: 7\n  sendto: x@x.example\n");
    RunOutcome r = runIn(dir, now);
    EXPECT_EQ(r.status, 1);
    const std::string hint = "💡 line 5: 'sendto' belongs in 'smtp:', not in 'query:': move it there\n";
    EXPECT_NE(r.err.find("line 5: field sendto not found in type QueryConfig\n" + hint), std::string::npos) << r.err;
    EXPECT_EQ(r.err.size() - r.err.rfind(hint), hint.size()) << r.err;  // last
    EXPECT_NE(r.log.find("] " + hint), std::string::npos) << r.log;
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].second, r.err.substr(20, r.err.size() - 21));
  }
  struct Case { const char* query; std::vector<std::string> warnings; };
  const Case cases[] = {
      {"query: {gobackdays: 7}\n",
       {"⚠️ query.requireddays is not set (or 0): every employee meets the presence goal; set the number of present "
        "days needed (1 to 7)"}},
      // The window's validated length: 400 becomes 7.
      {"query: {gobackdays: 400, requireddays: 8}\n",
       {"⚠️ Invalid gobackdays (400), using default: 7",
        "⚠️ query.requireddays (8) is above gobackdays (7): no employee can meet the presence goal; set it to 7 or "
        "less"}},
      {"query: {gobackdays: 7, requireddays: 7}\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    testing::TempDir dir;
    dir.write("config.yaml", std::string("database:\n  connectionstring: Driver=FreeTDS;PWD=hunter2 #2\n") + smtp +
                                 c.query);
    RunOutcome r = runIn(dir, now);
    EXPECT_EQ(r.status, 1);  // no doors
    std::vector<std::string> want = {
        "⚠️ config.yaml line 2: database.connectionstring is followed by ' #', and YAML reads what follows as a "
        "comment, not as part of the value: if '#' belongs to the value, put the value in single quotes"};
    want.insert(want.end(), c.warnings.begin(), c.warnings.end());
    std::string console;
    for (const std::string& w : want) {
      console += w + "\n";
      EXPECT_NE(r.log.find("] " + w + "\n"), std::string::npos) << w << "\n" << r.log;
    }
    EXPECT_NE(r.out.find(console), std::string::npos) << r.out;
    if (c.warnings.empty()) {
      EXPECT_EQ(r.out.find("requireddays"), std::string::npos) << r.out;
    }
    EXPECT_EQ(r.log.find("hunter2"), std::string::npos);
    EXPECT_EQ(r.out.find("hunter2"), std::string::npos);
  }
}

}  // namespace
}  // namespace marvok
