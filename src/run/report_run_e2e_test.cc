// Whole runs against the SQL Server test server and the scripted SMTP
// server: what a site sees in its folder, its mailbox and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "run/command_line.h"
#include "run/report_run.h"
#include "run/site_check.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/whole_run_site.h"

#ifdef MARVOK_TDS_TEST_SERVER

namespace marvok {
namespace {

using testing::ProcessOptions;
using testing::ServerProcess;
using testing::TempDir;
using namespace e2e;

// With a run date of 4 March and two days back, the window is 2 and 3 March. Event 1 (1 March)
// falls outside it. Event 2 is earlier than event 3 but at Side, which is not a configured door,
// so carrier 10 is first seen at 08:05 at Main. Carrier 12 was removed on 1 March yet has an event
// on 2 March, so the activity query counts three carriers and the carrier query returns two.
// Changing a row here changes kAllOnReport and the expected log lines.
const char* kSite = R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, location nvarchar(100) NULL,
                       siteobjectid bigint NULL, removaldate datetime NULL);
CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL,
                      initials nvarchar(20) NULL, unit nvarchar(50) NULL, removaldate datetime NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);
INSERT INTO entrance (objectid, name, location, siteobjectid, removaldate) VALUES
  (1, N'Main', N'Hall', 7, NULL), (2, N'Side', NULL, NULL, NULL), (3, N'Gate', N'North', 7, NULL),
  (4, N'Old', NULL, NULL, '2020-01-01 00:00:00');
INSERT INTO carrier (objectid, personnelnr, lastname, initials, unit, removaldate) VALUES
  (10, N'P10', N'de Vries', N'J.', N'Ops', NULL),
  (11, N'P11', N'Zed', N'A.', NULL, NULL),
  (12, N'P12', N'Gone', N'X.', NULL, '2025-03-01 00:00:00');
INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES
  (1, 10, 1, '2025-03-01 08:00:00'),
  (2, 10, 2, '2025-03-02 07:10:00'), (3, 10, 1, '2025-03-02 08:05:00'), (4, 10, 2, '2025-03-02 17:00:00'),
  (5, 10, 3, '2025-03-03 08:30:00'),
  (6, 11, 1, '2025-03-03 09:00:00'),
  (7, 12, 1, '2025-03-02 08:00:00');
)";

// Both configured doors exist, so the door lookup succeeds and the run gets as far as the activity
// query. The carrier and eventlog tables have no rows. The entrance table also lacks the location
// and siteobjectid columns that kSite has, so a run on this data shows that they are not needed.
const char* kNoActivitySite = R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, removaldate datetime NULL);
CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL,
                      initials nvarchar(20) NULL, unit nvarchar(50) NULL, removaldate datetime NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);
INSERT INTO entrance (objectid, name, removaldate) VALUES (1, N'Main', NULL), (3, N'Gate', NULL);
)";

// A run at this time with gobackdays 2 covers Sunday 2 March and Monday 3 March, which is where
// "Day1 Sun" and "Day2 Mon" in the expected header come from.
std::time_t march4at6() { return 1741068000; }  // 2025-03-04 06:00:00 UTC

// With these settings P10 is first seen at 08:05 and 08:30, on average 08:17:30, shown as 08:17.
// Last seen counts a door that is not configured: 17:00 on 2 March is at Side. P10 has two days
// and meets requireddays 2, P11 has one and does not. The text must end in a newline, because
// config() and some tests append further sections to it.
const char* kAllOn =
    "query:\n  gobackdays: 2\n  requireddays: 2\n  showDoors: true\n  showLastSeen: true\n"
    "  showAvgFirstSeen: true\n  firstSeenGlobal: false\n";

// The report kSite gives with kAllOn on 4 March.
const char* kAllOnReport =
    "Personnel No;Lastname;Initials;Unit;"
    "Day1 Sun First Seen;Day1 First Target Door;Day1 Last Seen;"
    "Day2 Mon First Seen;Day2 First Target Door;Day2 Last Seen;"
    "Presence Count;Met Presence Goal;Avg First Seen Time\n"
    "P10;de Vries;J.;Ops;08:05;Main;17:00;08:30;Gate;08:30;2;Yes;08:17\n"
    "P11;Zed;A.;;;;;09:00;Main;09:00;1;No;09:00\n";

// Searches everything a run leaves for a reader: console, error output, log and events. "PWD=" is
// in the list so that a connection string is caught even when the password in it is a different
// one, as in the wrong-password case.
void expectNoSecrets(const Site& site, const Outcome& o) {
  // The mail password also in base64, alone and in the AUTH PLAIN token of
  // user "reports", and the AUTH command line itself.
  for (const std::string& secret : {std::string(kDbPassword), std::string(kSmtpPassword), std::string("PWD="),
                                    std::string("c210cC1TZWNyZXQtMDgxNQ=="),
                                    std::string("AHJlcG9ydHMAc210cC1TZWNyZXQtMDgxNQ=="), std::string("AUTH PLAIN")}) {
    EXPECT_EQ(o.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(o.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(o.log.find(secret), std::string::npos) << secret;
    for (const auto& e : o.events) EXPECT_EQ(e.second.find(secret), std::string::npos) << secret;
  }
  // The mail server's own record of the session is searched as well, for the password in plain
  // text.
  EXPECT_EQ(site.smtpRecord().find(kSmtpPassword), std::string::npos);
}

TEST(ReportRunE2E, ReportFileAndMailCarryTheSameExactReport) {
  ScopedUTC utc;
  Site site(kSite);
  Outcome o = site.run(site.config(kAllOn), march4at6());
  // Fatal, because without a completed run the checks below would just add failures that hide the
  // cause. The console, error output and log are printed with it.
  ASSERT_EQ(o.status, 0) << o.out << o.err << o.log;

  const std::string want = kAllOnReport;
  EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), want);

  // decode(1) needs a first message, so the count is asserted before it is used. It also shows
  // that two recipients share a single message.
  ASSERT_EQ(site.mails().size(), 1u);
  auto [attachment, page] = site.decode(1);
  EXPECT_EQ(attachment, want);
  EXPECT_NE(page.find("<strong>2025-03-02</strong> to <strong>2025-03-03</strong> and includes data for "
                      "<strong>2</strong> employees"),
            std::string::npos)
      << page;

  EXPECT_NE(o.out.find("📄 Saved: 2025-03-04-DoorActivityReport.csv\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("📧 E-mail sent with attachment to: boss@site.example, hr@site.example\n"), std::string::npos)
      << o.out;
  // Comparing the end of the output shows that nothing is printed after the closing line, which a
  // plain search would not.
  EXPECT_TRUE(o.out.ends_with("\n\n✅ Processing complete.\n")) << o.out;
  // One information event with the run's outcome lines.
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.events[0].first, EventKind::Information);
  EXPECT_EQ(o.events[0].second,
            "📄 Saved: 2025-03-04-DoorActivityReport.csv\n"
            "📧 E-mail sent with attachment to: boss@site.example, hr@site.example\n"
            "✅ Processing complete.");
  // Two doors match because Main and Gate are configured, ids 1 and 3. The range ends at the first
  // instant of 4 March and excludes it, so all of 3 March is inside. The count of 2 carriers
  // against 3 expected is carrier 12, who has activity but was removed.
  for (const char* line : {
           "Calculated report date range (inclusive): 2025-03-02 to 2025-03-03",
           "Database query range (exclusive end): >= 2025-03-02T00:00:00Z and < 2025-03-04T00:00:00Z",
           "✅ Found 2 matching door ObjectIDs.",
           "Fetching activity for relevant employees (period: 2025-03-02 to 2025-03-03, firstSeenGlobal: false)...",
           "Fetched details for 2 carriers, but expected 3 based on activity.",
           "✅ Found activity for 2 relevant employees.",
           "Preparing to send email. Subject: 'Marvok Door Activity Report: 2025-03-02 - 2025-03-03', To: "
           "'boss@site.example; hr@site.example'",
           "--- Application End ---",
       })
    EXPECT_NE(o.log.find(line), std::string::npos) << line;
  expectNoSecrets(site, o);
}

// The lines of `text` that contain `part`, without the run log's time stamps.
std::string linesWith(const std::string& text, const std::string& part) {
  // Takes the text apart line by line. Only a line that itself begins with "[" loses its stamp, up
  // to the first "] ": "[time]   [fetchX] text" becomes "  [fetchX] text", so the indented step
  // name stays. Without this, lines from two runs could differ in their stamps alone.
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) == std::string::npos) continue;
    if (line.rfind("[", 0) == 0 && line.find("] ") != std::string::npos) line.erase(0, line.find("] ") + 2);
    out += line + "\n";
  }
  return out;
}

// What a site's SQL Server and driver send differs: an older driver's TDS
// version (7.1 and 7.2 get date columns as text), informational messages
// among the rows (8153 with ANSI_WARNINGS on), a day-month login language.
// The report, the database part of the run log and --check come out the same.
TEST(ReportRunE2E, TdsVersionsInfoMessagesAndLoginLanguagesGiveTheSameReport) {
  ScopedUTC utc;
  struct Case {
    const char* what;
    std::vector<std::string> dbOptions;
    const char* tdsVersion;
  };
  // The first case is the reference that the others are compared with, so the plain 7.4 setup has
  // to stay at the top.
  const Case cases[] = {
      {"TDS 7.4", {}, "7.4"},
      {"TDS 7.3", {}, "7.3"},
      {"TDS 7.2", {}, "7.2"},
      {"TDS 7.1", {}, "7.1"},
      {"8153 before the first row and after it", {"--null-warning-at", "0,1"}, "7.4"},
      {"a British login", {"--force-language", "british"}, "7.4"},
  };
  std::string wantLog, wantCheck;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new site, since the database options can be given only when the server
    // starts.
    Site site(kSite, c.dbOptions);
    std::string config = site.config(kAllOn);
    const size_t at = config.find("TDS_Version=7.4");
    ASSERT_NE(at, std::string::npos);
    // 15 is the length of "TDS_Version=7.4", so the name is replaced together with its value and
    // the new text repeats it.
    config.replace(at, 15, std::string("TDS_Version=") + c.tdsVersion);
    const Outcome o = site.run(config, march4at6());
    ASSERT_EQ(o.status, 0) << o.out << o.err << o.log;
    EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), kAllOnReport);
    // Just the database part of the log is compared. Other lines may differ between sites for good
    // reason, since each has its own ports and folder.
    const std::string log = linesWith(o.log, "[fetch") + linesWith(o.log, "[Trace]");
    const Outcome checked = site.check(config, march4at6());
    EXPECT_EQ(checked.status, 0) << checked.out;
    const std::string check = linesWith(checked.out, "Database") + linesWith(checked.out, "Doors") +
                              linesWith(checked.out, "query");
    // wantLog is empty until the first case has filled it. The check for "✅ Activity query" makes
    // sure that the reference holds a real result, because two empty texts would also compare
    // equal.
    if (wantLog.empty()) {
      wantLog = log;
      wantCheck = check;
      EXPECT_NE(wantCheck.find("✅ Activity query"), std::string::npos) << checked.out;
    } else {
      EXPECT_EQ(log, wantLog);
      EXPECT_EQ(check, wantCheck);
    }
    const std::string serverLog = site.db().StderrText();
    // Proves from the server's side that the setting reached the connection. If the driver ignored
    // TDS_Version, all cases would use one version and agree without testing anything.
    if (std::string(c.tdsVersion) == "7.1") {
      EXPECT_NE(serverLog.find(" tds=0x71000001 "), std::string::npos) << serverLog;
    }
  }
}

// Under a case-sensitive database collation a door or a carrier column
// written in another letter case: the run names it (a door is left out with
// a warning, a column stops the run with the server's message).
TEST(ReportRunE2E, CaseSensitiveCollationRunNamesWhatIsWrittenInAnotherCase) {
  ScopedUTC utc;
  Site site(kSite, {"--collation", "Latin1_General_CS_AS"});
  std::string config = site.config(kAllOn);
  const std::string doors = "doors: [Main, Gate]";
  // Gate is still found, so one door remains and the run completes. With no door left it would
  // stop, as the "configured doors unknown" case below shows.
  config.replace(config.find(doors), doors.size(), "doors: [MAIN, Gate]");
  Outcome o = site.run(config, march4at6());
  EXPECT_EQ(o.status, 0) << o.out << o.err << o.log;
  EXPECT_NE(o.log.find("  [fetchTargetDoorIDs] ⚠️ Not found (written otherwise in AEOS, in another letter case under a "
                       "case-sensitive collation, or removed): 'MAIN'\n"),
            std::string::npos)
      << o.log;

  config = site.config(kAllOn);
  const std::string column = "lastname: true";
  // The key under carrierfields reaches the server as a column name in its written letter case, so
  // the carrier query is refused. The doors are back to normal here, because `config` was built
  // anew; that lets the run get past the door lookup to this error.
  config.replace(config.find(column), column.size(), "LastName: true");
  o = site.run(config, march4at6());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("❌ Fatal error fetching activity and employee data: db query error fetching carriers: "),
            std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("Invalid column name 'LastName'."), std::string::npos) << o.err;
}

// The Subject line of a captured message.
std::string subjectOf(const std::string& message) {
  // The leading newline keeps "Subject: " inside another line from matching. It counts in the 10
  // characters skipped, and the value runs up to the carriage return. A message without the header
  // gives an empty string; of a folded subject only the first line would be returned.
  const size_t at = message.find("\nSubject: ");
  if (at == std::string::npos) return "";
  return message.substr(at + 10, message.find('\r', at + 10) - at - 10);
}

// Sixteen days after march4at6, so the window of a run without --date would not overlap 2 and 3
// March, and a run that ignored the option could not give the same report.
std::time_t march20at10() { return 1742464800; }  // 2025-03-20 10:00:00 UTC

TEST(ReportRunE2E, DateRunMakesTheReportOfThatDay) {
  // A run on 4 March, and a run on 20 March with --date 2025-03-04: the
  // same file name, bytes, attachment, subject and window.
  ScopedUTC utc;
  // Two separate sites with the same data, so that neither run finds a report, log or mail left by
  // the other.
  Site onTheDay(kSite);
  const Outcome a = onTheDay.run(onTheDay.config(kAllOn), march4at6());
  ASSERT_EQ(a.status, 0) << a.log;
  Site later(kSite);
  const Outcome b = later.runWith(later.config(kAllOn), march20at10(), {"--date", "2025-03-04"});
  ASSERT_EQ(b.status, 0) << b.out << b.err << b.log;

  EXPECT_EQ(later.dir().read("2025-03-04-DoorActivityReport.csv"), kAllOnReport);
  // The report must be named after the given date, and no second one after the day of the clock
  // may appear.
  EXPECT_FALSE(std::filesystem::exists(later.dir().file("2025-03-20-DoorActivityReport.csv")));
  ASSERT_EQ(onTheDay.mails().size(), 1u);
  ASSERT_EQ(later.mails().size(), 1u);
  EXPECT_EQ(later.decode(1).first, onTheDay.decode(1).first);
  EXPECT_EQ(subjectOf(later.mails()[0]), "Marvok Door Activity Report: 2025-03-02 - 2025-03-03");
  EXPECT_EQ(subjectOf(later.mails()[0]), subjectOf(onTheDay.mails()[0]));
  EXPECT_NE(later.decode(1).second.find("<strong>2025-03-02</strong> to <strong>2025-03-03</strong>"),
            std::string::npos);
  // Console text and events are equal in full, so the --date run may not mention the given date
  // there. The log is where it says so, as checked below.
  EXPECT_EQ(b.out, a.out);
  EXPECT_EQ(b.events, a.events);
  for (const char* line : {
           "Calculated report date range (inclusive): 2025-03-02 to 2025-03-03",
           "Database query range (exclusive end): >= 2025-03-02T00:00:00Z and < 2025-03-04T00:00:00Z",
           "Attempting to write CSV to: 2025-03-04-DoorActivityReport.csv",
       }) {
    EXPECT_NE(a.log.find(line), std::string::npos) << line;
    EXPECT_NE(b.log.find(line), std::string::npos) << line;
  }
  // Only the --date run's start lines say that the date was given.
  const std::string given =
      "] Report date given on the command line: --date 2025-03-04 (today is 2025-03-20): the run as it would have "
      "been on that day.\n";
  // A text that is not found gives npos, the largest size_t, so the comparison also fails when the
  // line about the given date is missing.
  EXPECT_LT(b.log.find(given), b.log.find("Startup banner displayed.")) << b.log;
  EXPECT_EQ(a.log.find("Report date given"), std::string::npos);
  expectNoSecrets(later, b);
}

TEST(ReportRunE2E, DateRunInThePastDeletesRelativeToItsOwnDate) {
  // keepdays 7 on 2025-03-04: reports dated before 2025-02-25 go. Judged by
  // today (20 March) the reports of 10 and 12 March would go too.
  ScopedUTC utc;
  Site site(kSite);
  // The limit is 4 March less 7 days: 25 February. The report of 24 February is before it and
  // goes, the one of 25 February stays. Counted from 20 March the limit would be 13 March.
  const std::vector<std::string> old = {"2025-01-31-DoorActivityReport.csv", "2025-02-24-DoorActivityReport.csv"};
  // The last name has an old date but ends in .txt, so it does not count as a report and must
  // survive.
  const std::vector<std::string> kept = {"2025-02-25-DoorActivityReport.csv", "2025-03-03-DoorActivityReport.csv",
                                         "2025-03-10-DoorActivityReport.csv", "2025-03-12-DoorActivityReport.csv",
                                         "2025-03-19-DoorActivityReport.csv", "2025-02-01-DoorActivityReport.txt"};
  for (const auto& n : old) site.dir().write(n, "old");
  for (const auto& n : kept) site.dir().write(n, "kept");
  // The link has the name of an old report and points to one that will be deleted. It must be left
  // alone and is the "1 entry" in the summary line.
  std::filesystem::create_symlink(site.dir().file("2025-01-31-DoorActivityReport.csv"),
                                  site.dir().file("2025-01-30-DoorActivityReport.csv"));
  const std::string keep7 = std::string(kAllOn) + "report:\n  keepdays: 7\n";
  const Outcome o = site.runWith(site.config(keep7), march20at10(), {"--date", "2025-03-04"});
  ASSERT_EQ(o.status, 0) << o.log;

  for (const auto& n : old) EXPECT_FALSE(std::filesystem::exists(site.dir().file(n))) << n;
  for (const auto& n : kept) EXPECT_EQ(site.dir().read(n), "kept") << n;
  // The link's target is gone by now, and exists() follows links and would answer false.
  // is_symlink looks at the link itself.
  EXPECT_TRUE(std::filesystem::is_symlink(site.dir().file("2025-01-30-DoorActivityReport.csv")));
  EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), kAllOnReport);
  const std::string summary =
      "✅ Old reports: 2 deleted (dated before 2025-02-25; report.keepdays: 7). 1 entry named like an old report left "
      "alone: not a regular file (a link or a folder).";
  // After the report is saved, before the mail.
  const size_t saved = o.log.find("✅ Successfully wrote CSV file.");
  const size_t first = o.log.find("]   [removeOldReports] Deleted 2025-01-31-DoorActivityReport.csv\n");
  const size_t second = o.log.find("]   [removeOldReports] Deleted 2025-02-24-DoorActivityReport.csv\n");
  const size_t sum = o.log.find("] " + summary + "\n");
  const size_t mail = o.log.find("Preparing to send email.");
  // The chain of comparisons fixes the order: saved, deleted by date, summary, mail. A missing
  // earlier line gives npos, which is less than nothing, so it fails its own comparison. Only the
  // last position could be npos unnoticed, which is why it is checked separately.
  EXPECT_LT(saved, first) << o.log;
  EXPECT_LT(first, second);
  EXPECT_LT(second, sum);
  EXPECT_LT(sum, mail);
  EXPECT_NE(mail, std::string::npos);
  EXPECT_NE(o.log.find(" Report KeepDays: 7\n"), std::string::npos);
  // Deleting is no news on the console or in the event.
  EXPECT_EQ(o.out.find("Old reports"), std::string::npos) << o.out;
  // Still an Information event: deleting old reports, or leaving a link alone, does not turn the
  // run's outcome into a warning.
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.events[0].first, EventKind::Information);
  ASSERT_EQ(site.mails().size(), 1u);
}

TEST(ReportRunE2E, AReportThatCannotBeDeletedIsAWarningNotAFailedRun) {
  // The program as an account other than root, in a shared folder with the
  // sticky bit (as /tmp): it may delete the old reports it owns, read-only or
  // not, but not one that belongs to root. Root could delete anything, so
  // only another account makes the failure real.
  ScopedUTC utc;
  Site site(kSite);
  const std::string dir = site.dir().path();
  // In a folder with the sticky bit a file can be removed by its owner, the folder's owner or
  // root. The other mode bits let any account create files, which the run needs for its log and
  // report. The test itself has to run as root for the chown calls and for setpriv.
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  const uid_t nobody = 65534;
  site.dir().write("2025-02-01-DoorActivityReport.csv", "root's");
  site.dir().write("2025-02-02-DoorActivityReport.csv", "ours, read-only");
  ASSERT_EQ(chown(site.dir().file("2025-02-02-DoorActivityReport.csv").c_str(), nobody, nobody), 0);
  // Mode 0444 does not protect the file from deletion: on Unix that depends on the folder and,
  // with the sticky bit, on the owner. So this report must go, while the one that belongs to root
  // stays.
  ASSERT_EQ(chmod(site.dir().file("2025-02-02-DoorActivityReport.csv").c_str(), 0444), 0);
  site.dir().write("config.yaml", site.config(std::string(kAllOn) + "report: {keepdays: 7}\n"));
  // The child runs under another account and must be able to read the configuration that this
  // process wrote.
  ASSERT_EQ(chmod(site.dir().file("config.yaml").c_str(), 0644), 0);

  ProcessOptions opts;
  opts.workDir = dir;
  // The run is a separate program here, so its zone is given explicitly in its environment.
  opts.extraEnv = {"TZ=UTC"};
  // This starts the real program with the default RunOptions, the system clock among them. --date
  // pins the window to 2 and 3 March, whatever day the test runs on.
  const testing::ProcessResult r =
      testing::runProcess({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", MARVOK_REPORT_BIN,
                           "--date", "2025-03-04"},
                          opts);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string warning =
      "⚠️ Old reports: 1 deleted, 1 could not be deleted (dated before 2025-02-25; report.keepdays: 7).";
  // The warning stands between the saved line and the mail line, which shows that a failed
  // deletion does not keep the mail from going out.
  EXPECT_NE(r.out.find("📄 Saved: 2025-03-04-DoorActivityReport.csv\n" + warning + "\n📧 E-mail sent"),
            std::string::npos)
      << r.out;
  const std::string log = site.dir().read("marvok-log.txt");
  EXPECT_NE(log.find("]   [removeOldReports] ⚠️ Could not delete 2025-02-01-DoorActivityReport.csv: "
                     "Operation not permitted\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("]   [removeOldReports] Deleted 2025-02-02-DoorActivityReport.csv\n"), std::string::npos);
  EXPECT_NE(log.find("] " + warning + "\n"), std::string::npos);
  EXPECT_EQ(site.dir().read("2025-02-01-DoorActivityReport.csv"), "root's");
  EXPECT_FALSE(std::filesystem::exists(site.dir().file("2025-02-02-DoorActivityReport.csv")));
  EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), kAllOnReport);
  ASSERT_EQ(site.mails().size(), 1u);
}

// report.formats: the workbook beside the CSV (saved, its own console line,
// attached after the CSV) and the workbook alone (no CSV anywhere, the page
// names the workbook). The CSV's bytes do not change with the workbook.
TEST(ReportRunE2E, FormatsWriteAndAttachTheWorkbookBesideOrInsteadOfTheCsv) {
  ScopedUTC utc;
  Site site(kSite);
  const std::string both = std::string(kAllOn) + "report:\n  formats: [csv, xlsx]\n";
  Outcome o = site.run(site.config(both), march4at6());
  ASSERT_EQ(o.status, 0) << o.out << o.err << o.log;
  EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), kAllOnReport);
  const std::string book = site.dir().read("2025-03-04-DoorActivityReport.xlsx");
  EXPECT_EQ(book.substr(0, 2), "PK");
  EXPECT_EQ(std::filesystem::status(site.dir().file("2025-03-04-DoorActivityReport.xlsx")).permissions(),
            std::filesystem::status(site.dir().file("2025-03-04-DoorActivityReport.csv")).permissions());
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.events[0].first, EventKind::Information);
  EXPECT_EQ(o.events[0].second,
            "📄 Saved: 2025-03-04-DoorActivityReport.csv\n"
            "📄 Saved: 2025-03-04-DoorActivityReport.xlsx\n"
            "📧 E-mail sent with attachment to: boss@site.example, hr@site.example\n"
            "✅ Processing complete.");
  EXPECT_NE(o.log.find(" Report Formats: csv, xlsx\n"), std::string::npos);
  EXPECT_NE(o.log.find("✅ Successfully wrote workbook file.\n"), std::string::npos);
  ASSERT_EQ(site.mails().size(), 1u);
  auto [last, page] = site.decode(1);
  EXPECT_EQ(last, book);  // the workbook is the last part, the bytes that were saved
  EXPECT_EQ(site.dir().read("decoded/attached-2025-03-04-DoorActivityReport.csv"), kAllOnReport);
  const std::string mail = site.mails()[0];
  const size_t csvPart = mail.find("Content-Type: text/csv; charset=utf-8; name=\"2025-03-04-DoorActivityReport.csv\"");
  const size_t bookPart = mail.find(
      "Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; "
      "name=\"2025-03-04-DoorActivityReport.xlsx\"");
  ASSERT_NE(csvPart, std::string::npos);
  ASSERT_NE(bookPart, std::string::npos);
  EXPECT_LT(csvPart, bookPart);
  EXPECT_NE(page.find("and Excel workbook (<code>2025-03-04-DoorActivityReport.xlsx</code>)"), std::string::npos);
  // No temporary file of the workbook is left, here or in the temporary folder.
  for (const auto& entry : std::filesystem::directory_iterator(site.dir().path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_NE(entry.path().filename().string().rfind(fmt::format("marvok-workbook-{}-", getpid()), 0), 0u)
        << entry.path();

  // --check names the formats.
  EXPECT_NE(site.check(site.config(both), march4at6()).out.find("Report formats: csv, xlsx (report.formats).\n"),
            std::string::npos);

  // The workbook alone, the next day: no CSV is written or attached.
  const std::string alone = std::string(kAllOn) + "report:\n  formats: [xlsx]\n";
  o = site.run(site.config(alone), march4at6() + 86400);
  ASSERT_EQ(o.status, 0) << o.out << o.err << o.log;
  EXPECT_FALSE(std::filesystem::exists(site.dir().file("2025-03-05-DoorActivityReport.csv")));
  EXPECT_TRUE(std::filesystem::exists(site.dir().file("2025-03-05-DoorActivityReport.xlsx")));
  EXPECT_NE(o.out.find("📄 Saved: 2025-03-05-DoorActivityReport.xlsx\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find(".csv"), std::string::npos) << o.out;
  ASSERT_EQ(site.mails().size(), 2u);
  EXPECT_EQ(site.mails()[1].find("text/csv"), std::string::npos);
  EXPECT_EQ(site.decode(2).first, site.dir().read("2025-03-05-DoorActivityReport.xlsx"));
  const std::string page2 = site.decode(2).second;
  EXPECT_NE(page2.find("The attached Excel workbook (<code>2025-03-05-DoorActivityReport.xlsx</code>)"),
            std::string::npos);
  EXPECT_EQ(page2.find("semicolon"), std::string::npos);
  // No CSV is even built.
  EXPECT_EQ(o.log.find("Building employee-centric CSV data"), std::string::npos);
}

// A workbook that cannot be saved is reported on its own line and still mailed.
TEST(ReportRunE2E, AWorkbookThatCannotBeSavedIsStillMailed) {
  ScopedUTC utc;
  Site site(kSite);
  ASSERT_EQ(mkdir(site.dir().file("2025-03-04-DoorActivityReport.xlsx").c_str(), 0755), 0);
  Outcome o = site.run(site.config(std::string(kAllOn) + "report:\n  formats: [csv, xlsx]\n"), march4at6());
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("📄 Saved: 2025-03-04-DoorActivityReport.csv\n❌ Error writing workbook: "), std::string::npos)
      << o.out;
  EXPECT_NE(o.log.find("❌ Error writing workbook file: "), std::string::npos);
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.events[0].first, EventKind::Warning);
  ASSERT_EQ(site.mails().size(), 1u);
  EXPECT_EQ(site.decode(1).first.substr(0, 2), "PK");
}

TEST(ReportRunE2E, UnwritableReportFileStillMailsTheReportFromMemory) {
  ScopedUTC utc;
  Site site(kSite);
  // A folder with the report's name blocks the file even for root, whom permission bits would not
  // stop.
  ASSERT_EQ(mkdir(site.dir().file("2025-03-04-DoorActivityReport.csv").c_str(), 0755), 0);
  Outcome o = site.run(site.config(kAllOn), march4at6());
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("❌ Error writing CSV: "), std::string::npos) << o.out;
  EXPECT_NE(o.log.find("❌ Error writing CSV file: "), std::string::npos);
  // A report that was not saved makes the run's event a warning, though the mail went out.
  ASSERT_EQ(o.events.size(), 1u);
  EXPECT_EQ(o.events[0].first, EventKind::Warning);
  // rfind with position 0 tests whether the text begins with the given string. The write error
  // thus takes the place of the saved line at the start of the event.
  EXPECT_EQ(o.events[0].second.rfind("❌ Error writing CSV: ", 0), 0u) << o.events[0].second;
  EXPECT_NE(o.events[0].second.find("\n📧 E-mail sent with attachment to: "), std::string::npos);
  ASSERT_EQ(site.mails().size(), 1u);
  // No report file could be written, so the attachment can only come from the report held in
  // memory.
  EXPECT_NE(site.decode(1).first.find("P10;de Vries;J.;Ops;08:05"), std::string::npos);
  // Nothing but the directory and the run's own files is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(site.dir().path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

TEST(ReportRunE2E, NoActivityStillWritesTheHeaderAndSaysSoInTheMail) {
  ScopedUTC utc;
  Site site(kNoActivitySite);
  // The window is Monday 3 March alone. The query block sets nothing else, so the header also
  // shows the defaults: no door, last seen or average columns.
  Outcome o = site.run(site.config("query:\n  gobackdays: 1\n"), march4at6());
  ASSERT_EQ(o.status, 0) << o.log;
  const std::string header = "Personnel No;Lastname;Initials;Unit;Day1 Mon First Seen;Presence Count;Met Presence Goal\n";
  EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), header);
  ASSERT_EQ(site.mails().size(), 1u);
  auto [attachment, page] = site.decode(1);
  EXPECT_EQ(attachment, header);
  EXPECT_NE(page.find("No employees were found with activity at the monitored doors during this period."),
            std::string::npos);
}

TEST(ReportRunE2E, DayCountOutsideTheRangeFallsBackToSevenDayGroups) {
  ScopedUTC utc;
  Site site(kSite);
  struct Case { const char* value; const char* warning; int groups; };
  // The valid range is 1 to 365. 0 and 366 are the nearest values outside it and 365 is the upper
  // edge, which must pass without a warning.
  const Case cases[] = {{"0", "⚠️ Invalid gobackdays (0), using default: 7", 7},
                        {"-3", "⚠️ Invalid gobackdays (-3), using default: 7", 7},
                        {"366", "⚠️ Invalid gobackdays (366), using default: 7", 7},
                        {"365", nullptr, 365}};
  // The cases share one site and one date, so each run replaces the report file of the one before.
  // The column count below would show a file that was left over.
  for (const auto& c : cases) {
    Outcome o = site.run(site.config(std::string("query:\n  gobackdays: ") + c.value + "\n"), march4at6());
    ASSERT_EQ(o.status, 0) << c.value << o.log;
    if (c.warning) {
      EXPECT_NE(o.out.find(std::string(c.warning) + "\n"), std::string::npos) << o.out;
      EXPECT_NE(o.log.find(c.warning), std::string::npos);
    } else {
      EXPECT_EQ(o.out.find("Invalid gobackdays"), std::string::npos);
    }
    const std::string report = site.dir().read("2025-03-04-DoorActivityReport.csv");
    const std::string header = report.substr(0, report.find('\n'));
    // A line has one column more than it has semicolons: 4 carrier fields, one first-seen column a
    // day, then presence count and goal. That is 13 columns for 7 days and 371 for 365.
    EXPECT_EQ(std::count(header.begin(), header.end(), ';') + 1, 4 + c.groups + 2) << c.value;
    EXPECT_NE(o.log.find(fmt::format("Config validation OK. GoBackDays={},", c.groups)), std::string::npos);
  }
}

TEST(ReportRunE2E, DatabaseFailuresStopTheRunWithTheirFatalTexts) {
  ScopedUTC utc;
  struct Case { const char* name; std::vector<std::string> faults; bool wrongPassword; const char* doorsLine; const char* stderrStart; };
  // Each case stops the run at a different point: at the login, which shows up in the door lookup,
  // in the activity query, and after a lookup that finds no door. The delay of 60000 is far beyond
  // the five-second activity deadline that run() sets by default, so that case ends by timeout.
  const Case cases[] = {
      {"wrong password", {}, true, nullptr, "2025/03/04 06:00:00 ❌ Fatal error fetching target door IDs: db query error: "},
      {"stalled activity query", {"--delay", "DailyActivitySummary=60000"}, false, nullptr,
       "2025/03/04 06:00:00 ❌ Fatal error fetching activity and employee data: db query error fetching events: "},
      {"configured doors unknown", {}, false, "doors: [Nowhere]\n",
       "2025/03/04 06:00:00 ❌ None of the configured doors were found in the database.\n"},
  };
  for (const auto& c : cases) {
    Site site(kSite, c.faults);
    std::string cfg = site.config(kAllOn, c.wrongPassword ? "wrong" : kDbPassword);
    // 20 is the length of "doors: [Main, Gate]\n" with its newline, so the replacement has to
    // bring its own newline.
    if (c.doorsLine) cfg.replace(cfg.find("doors: [Main, Gate]\n"), 20, c.doorsLine);
    Outcome o = site.run(cfg, march4at6());
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.err.rfind(c.stderrStart, 0), 0u) << c.name << ": " << o.err;
    EXPECT_EQ(o.out.find("Processing complete"), std::string::npos) << c.name;
    EXPECT_TRUE(site.mails().empty()) << c.name;
    ASSERT_EQ(o.events.size(), 1u) << c.name;
    EXPECT_EQ(o.events[0].first, EventKind::Error) << c.name;
    // The event carries the error without its time stamp. "2025/03/04 06:00:00 " is 20 characters
    // long, and leaving off the final newline as well makes the length size minus 21.
    EXPECT_EQ(o.events[0].second, o.err.substr(20, o.err.size() - 21)) << c.name;
    expectNoSecrets(site, o);
  }
}

TEST(ReportRunE2E, ClosedDatabasePortStopsTheRun) {
  ScopedUTC utc;
  Site site(kSite);
  // The configuration is built while the server still runs, so it names the port that is closed on
  // the next line.
  std::string cfg = site.config(kAllOn);
  site.db().Stop();  // nothing listens on that port any more
  Outcome o = site.run(cfg, march4at6());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err.rfind("2025/03/04 06:00:00 ❌ Fatal error fetching target door IDs: db query error: ", 0), 0u) << o.err;
  expectNoSecrets(site, o);
}

TEST(ReportRunE2E, MailFailuresEndOnlyTheMailStep) {
  ScopedUTC utc;
  struct Case {
    const char* name;
    std::vector<std::string> smtpArgs;
    bool stopServer;
    const char* logCause;
    size_t attempts;     // all three for a failure that may pass
    const char* cause;   // the console's line after the failure, from its start
  };
  const Case cases[] = {
      {"unreachable", {}, true, "  [sendEmail] ❌ SMTP Send Error: smtp: connect to 127.0.0.1:", 3,
       "   Cause: smtp: connect to 127.0.0.1:"},
      {"silent", {"--silent"}, false,
       "  [sendEmail] ❌ SMTP Send Error: smtp: waiting for the server greeting: timed out after 500 ms", 3,
       "   Cause: smtp: waiting for the server greeting: timed out after 500 ms\n"},
      {"421 at every greeting",
       {"--ext", "AUTH PLAIN", "--fail", "greeting", "9", "421 4.3.2 Service not available"}, false,
       "  [sendEmail] ❌ SMTP Send Error: 421 4.3.2 Service not available", 3,
       "   Cause: 421 4.3.2 Service not available\n"},
      // The test CA is not among this machine's trusted roots.
      {"untrusted certificate",
       {"--ext", "AUTH PLAIN", "--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key"},
       false, "certificate verify failed", 1,
       "   Cause: smtp: TLS handshake with 127.0.0.1: certificate verify failed: unable to get local issuer "
       "certificate\n"},
      {"wrong reply to QUIT", {"--ext", "AUTH PLAIN", "--quit-reply", "500 what"}, false, "500 what", 1,
       "   Cause: 500 what\n"},
      // Errors right after AUTH name the command, never its line (the password in base64).
      {"a reply to AUTH that is not SMTP", {"--ext", "AUTH PLAIN", "--auth-reply", "+OK welcome"}, false,
       "  [sendEmail] ❌ SMTP Send Error: smtp: waiting for the reply to AUTH: malformed server reply", 1,
       "   Cause: smtp: waiting for the reply to AUTH: malformed server reply \"+OK welcome\"\n"},
      {"connection dropped right after AUTH", {"--ext", "AUTH PLAIN", "--drop", "auth", "9"}, false,
       "  [sendEmail] ❌ SMTP Send Error: smtp: waiting for the reply to AUTH: connection closed by server", 3,
       "   Cause: smtp: waiting for the reply to AUTH: connection closed by server\n"},
  };
  for (const auto& c : cases) {
    Site site(kSite, {}, c.smtpArgs);
    const std::string cfg = site.config(kAllOn);
    if (c.stopServer) site.smtp().Stop();
    // A silent server costs each attempt its whole reply limit: a short one.
    const bool silent = c.smtpArgs == std::vector<std::string>{"--silent"};
    Outcome o = site.run(cfg, march4at6(), std::chrono::seconds(5),
                         silent ? std::chrono::milliseconds(500) : std::chrono::seconds(5));
    EXPECT_EQ(o.status, 0) << c.name;
    EXPECT_NE(o.out.find(std::string("\n❌ Failed to send email to boss@site.example, hr@site.example.\n") + c.cause),
              std::string::npos)
        << c.name << ": " << o.out;
    // The console shows each wait before another attempt, with what failed.
    size_t consoleWaits = 0;
    for (size_t at = o.out.find("\n⚠️ E-mail attempt "); at != std::string::npos;
         at = o.out.find("\n⚠️ E-mail attempt ", at + 1))
      ++consoleWaits;
    EXPECT_EQ(consoleWaits, c.attempts - 1) << c.name << ": " << o.out;
    if (c.attempts == 3) {
      EXPECT_NE(o.out.find("⚠️ E-mail attempt 2 of 3 failed ("), std::string::npos) << o.out;
      EXPECT_NE(o.out.find("): trying again in 5 min.\n❌ Failed to send email to"), std::string::npos) << o.out;
    }
    EXPECT_NE(o.log.find(c.logCause), std::string::npos) << c.name << ": " << o.log.substr(o.log.rfind("[sendEmail]"));
    const std::vector<std::chrono::seconds> waits(kMailRetryWaits, kMailRetryWaits + c.attempts - 1);
    EXPECT_EQ(o.mailWaits, waits) << c.name;
    size_t warnings = 0;
    for (size_t at = o.log.find("[sendEmail] ⚠️ Attempt "); at != std::string::npos;
         at = o.log.find("[sendEmail] ⚠️ Attempt ", at + 1))
      ++warnings;
    EXPECT_EQ(warnings, c.attempts - 1) << c.name;
    if (!c.stopServer) {
      const std::string record = site.smtpRecord();
      EXPECT_NE(record.find("CONN: " + std::to_string(c.attempts) + "\n"), std::string::npos) << c.name;
      EXPECT_EQ(record.find("CONN: " + std::to_string(c.attempts + 1) + "\n"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(o.out.ends_with("\n\n⚠️ Processing complete with errors: e-mail to boss@site.example, "
                                "hr@site.example not sent.\n"))
        << c.name << ": " << o.out;
    EXPECT_EQ(o.out.find("✅ Processing complete."), std::string::npos) << c.name;
    EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), kAllOnReport) << c.name;
    ASSERT_EQ(o.events.size(), 1u) << c.name;
    EXPECT_EQ(o.events[0].first, EventKind::Warning) << c.name;
    EXPECT_EQ(o.events[0].second.substr(0, 120),
              "📄 Saved: 2025-03-04-DoorActivityReport.csv\n"
              "❌ Failed to send email to boss@site.example, hr@site.example.\n"
              "   Cause: ")
        << c.name;
    EXPECT_TRUE(o.events[0].second.ends_with(
        "\n⚠️ Processing complete with errors: e-mail to boss@site.example, hr@site.example not sent."))
        << c.name << ": " << o.events[0].second;
    expectNoSecrets(site, o);
  }
}

TEST(ReportRunE2E, DatabaseDyingMidResultIsLoggedAndStopsAtTheCarrierQuery) {
  ScopedUTC utc;
  // The server drops every connection after the first row of a result: the
  // door lookup and the activity query keep the row they read, and the
  // carrier query, which shares the activity query's lost connection, fails.
  Site site(kSite, {"--close-after-rows", "1"});
  // One row each is enough for the first two steps: one door of the two is found and one carrier
  // has activity. Errors while reading rows are logged and the run goes on, whereas the failed
  // start of the carrier query is fatal.
  Outcome o = site.run(site.config(kAllOn), march4at6());
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.log.find("  [fetchTargetDoorIDs] ⚠️ Error during row iteration: "), std::string::npos) << o.log;
  EXPECT_NE(o.log.find("✅ Found 1 matching door ObjectIDs."), std::string::npos);
  EXPECT_NE(o.log.find("  [fetchActivityAndEmployees] ⚠️ Error during event row iteration: "), std::string::npos);
  EXPECT_NE(o.log.find("Found 1 unique carriers with target door activity."), std::string::npos);
  EXPECT_EQ(o.err.rfind("2025/03/04 06:00:00 ❌ Fatal error fetching activity and employee data: "
                        "db query error fetching carriers: ", 0),
            0u)
      << o.err;
  expectNoSecrets(site, o);
}

// A site where each of `carriers` carriers was at the Main door on 2 and 3 March.
std::string largeSite(int carriers) {
  std::string data =
      "CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, removaldate datetime NULL);\n"
      "CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL,\n"
      "                      initials nvarchar(20) NULL, unit nvarchar(50) NULL, removaldate datetime NULL);\n"
      "CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,\n"
      "                       [timestamp] datetime NOT NULL);\n"
      "INSERT INTO entrance (objectid, name, removaldate) VALUES (1, N'Main', NULL), (3, N'Gate', NULL);\n";
  // SQL Server accepts at most 1,000 rows in one INSERT ... VALUES, so the rows are split into
  // statements. For 4,000 carriers that makes four, beginning at 1, 1001, 2001 and 3001. The final
  // row closes its statement even when the count is not a multiple of 1,000.
  for (int c = 1; c <= carriers; ++c) {
    const bool first = c % 1000 == 1, last = c % 1000 == 0 || c == carriers;
    if (first) data += "INSERT INTO carrier (objectid, personnelnr, lastname, initials, unit, removaldate) VALUES\n";
    data += fmt::format("  ({}, N'P{}', N'Name{}', N'I.', NULL, NULL){}\n", c, c, c, last ? ";" : ",");
  }
  // Each carrier adds two rows here, so a statement takes 500 carriers to stay at 1,000 rows.
  for (int c = 1; c <= carriers; ++c) {
    const bool first = c % 500 == 1, last = c % 500 == 0 || c == carriers;
    if (first) data += "INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES\n";
    // Carrier c gets the event ids 2c and 2c+1, so none repeats: 2 and 3, then 4 and 5. The minute
    // is c modulo 60, which keeps the time valid for any c.
    data += fmt::format("  ({}, {}, 1, '2025-03-02 08:{:02}:00'), ({}, {}, 1, '2025-03-03 09:{:02}:00'){}\n", 2 * c, c,
                        c % 60, 2 * c + 1, c, c % 60, last ? ";" : ",");
  }
  return data;
}

// The activity deadline passes while blocks of rows are still coming: the
// first 4,500 of 8,000 rows arrive at full speed, the rest slowly and still
// in full packets, so the cancel meets a packet that ends inside a row. The
// rows read by then (whole blocks) all reach the report, the run completes,
// and the cancelled request leaves the connection in step: the carrier query
// runs on it and the server sees no protocol fault.
TEST(ReportRunE2E, RowsDeadlinePassingMidResultKeepsTheRowsReadAndFinishesTheRun) {
  ScopedUTC utc;
  const int carriers = 4000;  // 8,000 carrier-days
  // The temporary string lives until the end of this statement, and by then the constructor has
  // written it to site.sql.
  Site site(largeSite(carriers).c_str(), {"--row-delay", "10", "--row-delay-after", "4500"});
  // Long enough for the fast rows even on a loaded machine or a sanitizer build.
  Outcome o = site.run(site.config("query:\n  gobackdays: 2\n  requireddays: 2\n"), march4at6(),
                       std::chrono::seconds(10));
  ASSERT_EQ(o.status, 0) << o.out << o.err << o.log;
  EXPECT_NE(o.log.find("  [fetchActivityAndEmployees] ⚠️ Error during event row iteration: deadline of 10000 ms "
                       "passed while reading rows; the request was cancelled\n"),
            std::string::npos)
      << o.log;
  const std::string marker = "Processed events. Found ";
  const size_t at = o.log.find(marker);
  ASSERT_NE(at, std::string::npos) << o.log;
  // atoi reads the digits after the marker and stops at the first other character.
  const int found = std::atoi(o.log.c_str() + at + marker.size());
  // Whole blocks of 1,024 rows (two rows a carrier), several of them, and
  // not all: the deadline passed in the middle of the result.
  const int rowsRead = 2 * found;
  // A carrier has one row for each of the two days, so the rows read are twice the carriers found.
  // Four whole blocks, for example, are 4,096 rows and 2,048 carriers. A remainder would mean that
  // part of a block was kept or lost.
  EXPECT_EQ(rowsRead % 1024, 0) << rowsRead;
  EXPECT_GE(rowsRead, 2048);
  EXPECT_LT(rowsRead, 2 * carriers);
  EXPECT_NE(o.log.find(fmt::format("✅ Found activity for {} relevant employees.", found)), std::string::npos) << o.log;
  // Every carrier read is in the report with both days: P1 .. P<found>.
  const std::string csv = site.dir().read("2025-03-04-DoorActivityReport.csv");
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);  // header
  std::vector<int> ids;
  while (std::getline(lines, line)) {
    // Skips the "P" of the personnel number, so "P17;..." gives 17.
    ids.push_back(std::atoi(line.c_str() + 1));
    EXPECT_TRUE(line.ends_with(";2;Yes")) << line;
  }
  // The order of the lines in the report is not what is tested here. Once sorted, the ids must be
  // exactly 1 to `found`, which shows a missing or doubled carrier at once.
  std::sort(ids.begin(), ids.end());
  ASSERT_EQ(ids.size(), static_cast<size_t>(found));
  for (int i = 0; i < found; ++i) ASSERT_EQ(ids[i], i + 1);
  EXPECT_EQ(site.mails().size(), 1u);
  EXPECT_TRUE(o.out.ends_with("\n\n✅ Processing complete.\n")) << o.out;

  // The server is stopped before its error output is read, so that the closing lines, such as the
  // disconnect, are in it.
  site.db().Stop();
  const std::string log = site.db().StderrText();
  // conn=1 is the door lookup's; the activity query and, after the cancel,
  // the carrier query share conn=2, which the program then closes.
  auto cut = [&] { return log.size() > 4000 ? log.substr(log.size() - 4000) : log; };
  EXPECT_NE(log.find("\nattention conn=2 after "), std::string::npos) << cut();
  EXPECT_NE(log.find("; reply ended with DONE, answered with DONE_ATTN\n"), std::string::npos) << cut();
  // The carrier query must return exactly one row for each carrier found, so no row left over from
  // the cancelled reply was taken for part of its answer.
  EXPECT_NE(log.find(fmt::format("\ndone conn=2 rows={}\n", found)), std::string::npos) << cut();
  // A third connection would mean that the program had given up the cancelled one and connected
  // again instead of carrying on with it.
  EXPECT_EQ(log.find("conn=3"), std::string::npos) << cut();
  EXPECT_NE(log.find("\ndisconnect conn=2\n"), std::string::npos) << cut();
  for (const char* fault : {"\nprotocol", "\nerror conn=", "while sending rows", "\nrpc conn=2: "})
    EXPECT_EQ(log.find(fault), std::string::npos) << fault << "\n" << cut();
}

// The header's value in a captured message.
std::string headerOf(const std::string& mail, const std::string& name) {
  const size_t at = mail.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 4;
  return mail.substr(from, mail.find("\r\n", from) - from);
}

// A server that refuses the password (535, not tried again): the console
// says why and the closing line what did not complete; the exit status is 0
// unless report.strictexit asks for 3. A saved report that failed is named
// there too.
TEST(ReportRunE2E, RefusedPasswordSaysWhyAndStrictExitEndsWithThree) {
  ScopedUTC utc;
  Site site(kSite, {}, {"--ext", "AUTH PLAIN", "--auth-reply", "535 5.7.8 Username and Password not accepted"});
  const std::string cfg = site.config(kAllOn);
  const std::string tail =
      "📄 Saved: 2025-03-04-DoorActivityReport.csv\n"
      "❌ Failed to send email to boss@site.example, hr@site.example.\n"
      "   Cause: 535 5.7.8 Username and Password not accepted\n"
      "\n"
      "⚠️ Processing complete with errors: e-mail to boss@site.example, hr@site.example not sent.\n";
  for (const bool strict : {false, true}) {
    Outcome o = site.run(cfg + (strict ? "report:\n  strictexit: true\n" : ""), march4at6());
    EXPECT_EQ(o.status, strict ? 3 : 0) << o.out;
    EXPECT_TRUE(o.out.ends_with(tail)) << o.out;
    EXPECT_TRUE(o.mailWaits.empty());
    EXPECT_EQ(o.out.find("E-mail attempt"), std::string::npos) << o.out;
    EXPECT_NE(o.log.find("⚠️ Processing complete with errors: e-mail to boss@site.example, hr@site.example not "
                         "sent.\n"),
              std::string::npos);
    expectNoSecrets(site, o);
  }

  // The report not saved as well: both are named, in the order they happened.
  ASSERT_EQ(mkdir(site.dir().file("2025-03-05-DoorActivityReport.csv").c_str(), 0755), 0);
  Outcome o = site.run(cfg + "report:\n  strictexit: true\n", march4at6() + 86400);
  EXPECT_EQ(o.status, 3);
  EXPECT_TRUE(o.out.ends_with("\n⚠️ Processing complete with errors: report file 2025-03-05-DoorActivityReport.csv "
                              "not saved; e-mail to boss@site.example, hr@site.example not sent.\n"))
      << o.out;
}

// A retry of a message the server had in fact taken (the connection closed
// after its final ".") carries the same Message-ID, so the reader's client
// sees a duplicate; the next run's message has an ID of its own.
TEST(ReportRunE2E, ARetryKeepsTheMessageIdAndEachRunHasItsOwn) {
  ScopedUTC utc;
  Site site(kSite, {}, {"--ext", "AUTH PLAIN", "--ext", "8BITMIME", "--drop-after-data", "1"});
  Outcome o = site.run(site.config(kAllOn), march4at6());
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.mailWaits, std::vector<std::chrono::seconds>{kMailRetryWaits[0]});
  EXPECT_NE(o.out.find("\n⚠️ E-mail attempt 1 of 3 failed after the whole message was sent (smtp: waiting for the "
                       "reply to the end of the message: connection closed by server): the server may have taken it; "
                       "trying again in 1 min.\n📧 E-mail sent with attachment to: "),
            std::string::npos)
      << o.out;
  EXPECT_TRUE(o.out.ends_with("\n\n✅ Processing complete.\n")) << o.out;
  o = site.run(site.config(kAllOn), march4at6());
  ASSERT_EQ(o.status, 0) << o.out;

  const std::vector<std::string> mails = site.mails();
  ASSERT_EQ(mails.size(), 3u);
  const std::string id = headerOf(mails[0], "Message-ID");
  EXPECT_TRUE(std::regex_match(id, std::regex("<[0-9a-f]{32}@site\\.example>"))) << id;
  EXPECT_EQ(headerOf(mails[1], "Message-ID"), id);
  EXPECT_NE(headerOf(mails[2], "Message-ID"), id);
  EXPECT_NE(o.log.find("  [sendEmail] Message-ID: " + headerOf(mails[2], "Message-ID") + "\n"), std::string::npos);
}

// A misspelt door: the run goes on with the doors it found, the console
// warns, and the page marks the door; the summary counts what the report
// holds. Warnings are not failures: strictexit keeps the exit status 0.
TEST(ReportRunE2E, DoorNotFoundIsWarnedAndMarkedAndTheSummaryCountsTheReport) {
  ScopedUTC utc;
  Site site(kSite);
  std::string cfg = site.config(kAllOn);
  cfg.replace(cfg.find("doors: [Main, Gate]"), 19, "doors: [Main, Gaet]");
  Outcome o = site.run(cfg + "report:\n  summary: true\n  logourl: \"\"\n  strictexit: true\n", march4at6());
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_NE(o.out.find("\n⚠️ Doors not found in the database (the report misses the people who used only these): "
                       "'Gaet'\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("\n⚠️ 1 carrier with activity in the period left out of the report: removed, or missing in "
                       "the carrier table (IDs: 12)\n"),
            std::string::npos)
      << o.out;
  EXPECT_TRUE(o.out.ends_with("\n\n✅ Processing complete.\n")) << o.out;

  ASSERT_EQ(site.mails().size(), 1u);
  auto [attachment, page] = site.decode(1);
  EXPECT_NE(page.find("<ul><li>Main</li><li>Gaet <em>(not found in the database)</em></li></ul>"), std::string::npos)
      << page;
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // Without Gate, P10 is present on 2 March only (Main) and P11 on 3 March:
  // nobody meets the goal of 2 days.
  for (const char* text : {
           "<p><strong>Goal:</strong> present on at least <strong>2</strong> of the <strong>2</strong> days.</p>",
           "<p><strong>Met the goal:</strong> 0 of 2 employees. <strong>Did not meet it:</strong> 2.</p>",
           ">Sun 2025-03-02</td>",
           ">Mon 2025-03-03</td>",
       })
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  // One of the two employees each day: two bars of half the 300 px, and no others.
  const auto count = [&page](const std::string& part) {
    size_t n = 0;
    for (size_t at = page.find(part); at != std::string::npos; at = page.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<td width=\"150\" height=\"14\" bgcolor=\"#004a99\""), 2u) << page;
  EXPECT_EQ(count("bgcolor=\"#004a99\""), 2u);
  EXPECT_NE(attachment.find("P10;de Vries;J.;Ops;08:05;Main;17:00;;;;1;No"), std::string::npos) << attachment;
}

// Under systemd every console line carries its sd-daemon priority, so that
// `journalctl -p warning` shows the warnings and nothing else.
TEST(ReportRunE2E, OnTheJournalEachConsoleLineCarriesItsPriority) {
  ScopedUTC utc;
  Site site(kSite);
  std::string cfg = site.config(kAllOn);
  cfg.replace(cfg.find("doors: [Main, Gate]"), 19, "doors: [Main, Gaet]");
  const Outcome plain = site.run(cfg, march4at6());
  site.setJournal(true);
  const Outcome o = site.run(cfg, march4at6());
  ASSERT_EQ(o.status, 0) << o.out;
  std::istringstream in(o.out), want(plain.out);
  std::string warnings;
  for (std::string line, plainLine; std::getline(in, line);) {
    ASSERT_TRUE(std::getline(want, plainLine)) << o.out;
    ASSERT_GE(line.size(), 3u) << o.out;
    // The same line as without the journal, after its prefix.
    EXPECT_EQ(line.substr(3), plainLine);
    const std::string prefix = line.substr(0, 3);
    EXPECT_TRUE(prefix == "<4>" || prefix == "<6>") << line;
    EXPECT_EQ(prefix == "<4>", plainLine.rfind("⚠️", 0) == 0) << line;
    if (prefix == "<4>") warnings += plainLine + "\n";
  }
  EXPECT_EQ(warnings,
            "⚠️ Doors not found in the database (the report misses the people who used only these): 'Gaet'\n"
            "⚠️ 1 carrier with activity in the period left out of the report: removed, or missing in the carrier "
            "table (IDs: 12)\n");

  // A refused password: the failure and its cause are errors, the closing line a warning.
  Site refusing(kSite, {}, {"--ext", "AUTH PLAIN", "--auth-reply", "535 5.7.8 Authentication failed"});
  refusing.setJournal(true);
  const Outcome r = refusing.run(refusing.config(kAllOn), march4at6());
  EXPECT_TRUE(r.out.ends_with("<3>❌ Failed to send email to boss@site.example, hr@site.example.\n"
                              "<3>   Cause: 535 5.7.8 Authentication failed\n"
                              "<6>\n"
                              "<4>⚠️ Processing complete with errors: e-mail to boss@site.example, hr@site.example "
                              "not sent.\n"))
      << r.out;
}

}  // namespace
}  // namespace marvok

#endif  // MARVOK_TDS_TEST_SERVER
