// marvok-report --check against a site on this machine: the SQL Server test
// server and the scripted SMTP server with STARTTLS. A good site passes every
// check without a message or report; each typical set-up mistake fails its
// own check with a line that names the cause.
#include "run/site_check.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>

#include "base/timepoint.h"
#include "run/check_steps.h"
#include "run/report_run.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

TEST(SiteCheck, InvalidColumnNamesAreReadFromEveryServerMessage) {
  struct Case { std::string error; std::vector<std::string> want; };
  const Case cases[] = {
      {"db query error fetching carriers: 42S22 [207] [FreeTDS][SQL Server]Invalid column name 'lastnme'.",
       {"lastnme"}},
      {"42S22 [207] Invalid column name 'a b'.; 42S22 [207] Invalid column name 'x]y'.; "
       "42S22 [207] Invalid column name 'a b'.",
       {"a b", "x]y"}},
      {"28000 [18456] Login failed for user 'marvok'.", {}},
      {"Invalid column name 'unterminated", {}},
      // Other T-SQL engines: the table alias is dropped.
      {"db query error fetching carriers: [50000] column c.costcenter does not exist", {"costcenter"}},
      {"column \"costcenter\" does not exist; column e.location does not exist", {"costcenter", "location"}},
      {"database \"aeosdbx\" does not exist", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(invalidColumnNames(c.error), c.want) << c.error;
}

#ifdef MARVOK_TDS_TEST_SERVER

using testing::ProcessOptions;
using testing::ServerProcess;
using testing::TempDir;

const char* kSite = R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, location nvarchar(100) NULL,
                       siteobjectid bigint NULL, removaldate datetime NULL);
CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL,
                      initials nvarchar(20) NULL, unit nvarchar(50) NULL, email nvarchar(100) NULL,
                      removaldate datetime NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);
INSERT INTO entrance (objectid, name, location, siteobjectid, removaldate) VALUES
  (1, N'Main', N'Hall', 7, NULL), (3, N'Gate', N'North', 7, NULL), (4, N'Old', NULL, NULL, '2020-01-01 00:00:00'),
  (5, N'Eingang Süd', NULL, NULL, NULL);
INSERT INTO carrier (objectid, personnelnr, lastname, initials, unit, email, removaldate) VALUES
  (10, N'P10', N'de Vries', N'J.', N'Ops', N'j@site.example', NULL);
INSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES (1, 10, 1, '2025-03-03 08:00:00');
)";

const char* kDbPassword = "db-Secret-4711";
const char* kSmtpPassword = "smtp-Secret-0815";
const char* kLastRunLog = "[2025-03-04 06:00:00.000] --- Application Start ---\n";

// `text` with the first `from` replaced by `to`.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Outcome {
  int status = -1;
  std::string out;
};

// A site with a database, a mail server offering STARTTLS with a certificate
// of the test CA, and a working directory holding the last run's log.
class CheckSite {
 public:
  explicit CheckSite(const std::vector<std::string>& dbOptions = {}) {
    dir_.write("site.sql", kSite);
    std::vector<std::string> db = {MARVOK_TDS_TEST_SERVER, "--data", dir_.file("site.sql"), "--user", "marvok",
                                   "--password", kDbPassword};
    db.insert(db.end(), dbOptions.begin(), dbOptions.end());
    std::string error;
    if (!db_.Start(db, ProcessOptions{}, &error)) ADD_FAILURE() << error;
    testing::ProcessResult certs = testing::runProcess(
        {"/bin/sh", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/make_test_certs.sh", dir_.file("certs")}, {});
    if (certs.exitCode != 0) ADD_FAILURE() << certs.err;
    if (!smtp_.Start({"/usr/bin/python3", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/smtp_test_server.py",
                      "--ext", "AUTH PLAIN", "--ext", "8BITMIME", "--tls-cert", dir_.file("certs/server.pem"),
                      "--tls-key", dir_.file("certs/server.key"), "--record", dir_.file("smtp.record")},
                     ProcessOptions{}, &error))
      ADD_FAILURE() << error;
    std::filesystem::create_directory(work());
    writeWork("marvok-log.txt", kLastRunLog);
  }

  // The configuration of this site, with `from` replaced by `to` when given.
  std::string config(const std::string& from = "", const std::string& to = "") const {
    std::string c = "database:\n  connectionstring: \"Driver=FreeTDS;Server=127.0.0.1;Port=" +
                    std::to_string(db_.port()) + ";Database=aeosdb;UID=marvok;PWD=" + kDbPassword +
                    ";TDS_Version=7.4\"\n"
                    "query:\n  gobackdays: 7\n"
                    "doors: [Main, Gate]\n"
                    "smtp:\n  smtphost: localhost\n  smtpport: " + std::to_string(smtp_.port()) +
                    "\n  smtpuser: reports\n  smtppass: " + kSmtpPassword +
                    "\n  sendfrom: reports@site.example\n  sendto: boss@site.example\n"
                    "carrierfields: {personnelnr: true, lastname: true, initials: true, unit: true, email: true}\n"
                    "entrancefields: {location: true, siteobjectid: true}\n";
    return from.empty() ? c : edited(c, from, to);
  }

  // The check in process, trusting the test CA unless `trustTestCA` is false,
  // at `now` when given.
  Outcome check(const std::string& configText, bool trustTestCA = true, std::optional<std::time_t> now = {}) {
    writeWork("config.yaml", configText);
    testing::ScopedEnv trust("SSL_CERT_FILE", trustTestCA ? certFile().c_str() : nullptr);
    std::ostringstream out;
    RunOptions opts;
    opts.workDir = work();
    opts.out = &out;
    if (now) opts.now = [t = *now] { return t; };
    opts.deadlines.DoorLookup = opts.deadlines.Activity = opts.deadlines.Carrier = std::chrono::seconds(10);
    opts.mail.Timeouts.Connect = opts.mail.Timeouts.Reply = std::chrono::seconds(10);
    Outcome o;
    o.status = runCheck(opts);
    o.out = out.str();
    return o;
  }

  std::string work() const { return dir_.file("work"); }
  std::string certFile() const { return dir_.file("certs/ca.pem"); }
  void writeWork(const std::string& name, const std::string& text) const { dir_.write("work/" + name, text); }
  std::string readWork(const std::string& name) const { return dir_.read("work/" + name); }
  std::vector<std::string> workFiles() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(work())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string smtpRecord() const { return dir_.read("smtp.record"); }
  // Stops the database server, so that all it logged is on disk, and returns its log.
  std::string stopDatabase() {
    db_.Stop();
    return db_.StderrText();
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  testing::CheckedServerProcess db_;
  ServerProcess smtp_;
};

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

void expectNoSecrets(const std::string& text) {
  for (const char* secret : {kDbPassword, kSmtpPassword, "PWD="}) EXPECT_EQ(text.find(secret), std::string::npos);
}

// Whether every AUTH line of the mail server's record (which carries the
// password, base64-encoded) came inside an established TLS session.
bool loginsOnlyOverTls(const std::string& record) {
  std::istringstream in(record);
  bool tls = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "TLS: established") tls = true;
    else if (line.rfind("TLS: ", 0) == 0 || line.rfind("EOF", 0) == 0 || line == "C: QUIT") tls = false;
    else if (line.rfind("C: AUTH", 0) == 0 && !tls) return false;
  }
  return true;
}

// The rows the database server sent for the first statement whose text
// contains `marker`, from its log; -1 when it did not run.
int rowsSentFor(const std::string& log, const std::string& marker) {
  const size_t statement = log.find(marker);
  if (statement == std::string::npos) return -1;
  const size_t done = log.find(" rows=", log.find("\ndone conn=", statement));
  if (done == std::string::npos) return -1;
  return std::atoi(log.c_str() + done + 6);
}

TEST(SiteCheck, GoodSitePassesEveryCheckAndLeavesNoTrace) {
  CheckSite site;
  Outcome o = site.check(site.config());
  EXPECT_EQ(o.status, 0) << o.out;
  for (const std::string& line : std::vector<std::string>{
           "✅ Configuration: config.yaml loaded: 2 doors, a window of 7 days\n",
           "✅ Database login: connected and logged in\n",
           "✅ Doors: all 2 configured doors found\n",
           "✅ Activity query: ",
           "✅ Carrier query: the carrier statement runs with all 5 configured carrier columns\n",
           "✅ Mail server: localhost:",
           "STARTTLS with a trusted certificate, login of 'reports' accepted; no mail sent\n",
           "✅ Working directory: a report and the run log can be written in " + site.work() + "\n",
           "\n7 of 7 checks passed.",
       })
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  EXPECT_EQ(count(o.out, "✅"), 7u) << o.out;
  EXPECT_EQ(o.out.find("❌"), std::string::npos) << o.out;
  expectNoSecrets(o.out);

  // The mail server saw a session up to AUTH and its end, and no mail.
  const std::string record = site.smtpRecord();
  for (const char* seen : {"C: EHLO localhost", "C: STARTTLS", "TLS: established", "C: AUTH PLAIN", "C: QUIT"})
    EXPECT_NE(record.find(seen), std::string::npos) << seen << "\n" << record;
  for (const char* unseen : {"C: MAIL", "C: RCPT", "C: DATA", "D: "})
    EXPECT_EQ(record.find(unseen), std::string::npos) << unseen << "\n" << record;
  EXPECT_TRUE(loginsOnlyOverTls(record)) << record;

  // No report, no temporary file, and the last run's log as it was.
  EXPECT_EQ(site.workFiles(), (std::vector<std::string>{"config.yaml", "marvok-log.txt"}));
  EXPECT_EQ(site.readWork("marvok-log.txt"), kLastRunLog);
}

TEST(SiteCheck, EachSetUpMistakeFailsItsOwnCheckAndNamesTheCause) {
  CheckSite site;
  struct Case {
    const char* name;
    std::string config;
    bool trustTestCA;
    std::vector<std::string> lines;  // each must appear
    const char* tally;
  };
  const Case cases[] = {
      {"door name misspelt", site.config("doors: [Main, Gate]", "doors: [Main, Gaet, Nowhere]"), true,
       {"✅ Database login: ", "❌ Doors: 2 of 3 configured doors not found in the database: 'Gaet', 'Nowhere'\n   Write",
        "✅ Activity query: ", "✅ Carrier query: "},
       "6 of 7 checks passed."},
      {"carrier column misspelt", site.config("lastname: true", "lastnme: true"), true,
       {"✅ Doors: ", "✅ Activity query: ", "❌ Carrier query: carrier column 'lastnme' not found in dbo.carrier\n   "},
       "6 of 7 checks passed."},
      {"day count out of range and no doors",
       edited(site.config("doors: [Main, Gate]", "doors: []"), "gobackdays: 7", "gobackdays: 400"), true,
       {"\n⚠️ Invalid gobackdays (400), using default: 7\n",
        "❌ Configuration: No doors specified in config.yaml under 'doors:'.\n   List the door names",
        "✅ Database login: ", "❌ Doors: no doors specified in config\n", "✅ Activity query: ", "✅ Mail server: "},
       "5 of 7 checks passed."},
      {"wrong database password", site.config(std::string("PWD=") + kDbPassword, "PWD=wrong"), true,
       {"❌ Database login: ", "Login failed", "   Check UID and PWD in database.connectionstring",
        "❌ Doors: not checked: no database login\n", "✅ Mail server: ", "✅ Working directory: "},
       "3 of 7 checks passed."},
      {"untrusted mail server certificate", site.config(), false,
       {"✅ Carrier query: ", "❌ Mail server: localhost:", "certificate verify failed",
        "   The certificate is not trusted by this machine", "run update-ca-certificates"},
       "6 of 7 checks passed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = site.check(c.config, c.trustTestCA);
    EXPECT_EQ(o.status, 1) << o.out;
    for (const auto& line : c.lines) EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    EXPECT_NE(o.out.find(c.tally), std::string::npos) << o.out;
    expectNoSecrets(o.out);
    EXPECT_EQ(site.readWork("marvok-log.txt"), kLastRunLog);
  }
  EXPECT_EQ(site.smtpRecord().find("C: MAIL"), std::string::npos);
  // The untrusted certificate's session ended before any login.
  EXPECT_TRUE(loginsOnlyOverTls(site.smtpRecord())) << site.smtpRecord();
}

// A database that cannot be opened and a carrier column that does not
// exist, in SQL Server's words and in another engine's: the check and the run
// name what to change in config.yaml.
TEST(SiteCheck, DatabaseAndColumnErrorsInEitherWordingNameWhatToChange) {
  for (const char* wording : {"sqlserver", "other"}) {
    SCOPED_TRACE(wording);
    CheckSite site({"--error-wording", wording});
    struct Case { std::string config; std::string checkLine, runHint; };
    const Case cases[] = {
        {site.config("Database=aeosdb;", "Database=aeosdbx;"),
         "❌ Database login: ", "💡 the database named by Database= in database.connectionstring cannot be opened"},
        {site.config("lastname: true", "lastname: true, costcenter: true"),
         "❌ Carrier query: carrier column 'costcenter' not found in dbo.carrier\n   Correct or remove the name under "
         "'carrierfields:'",
         "💡 the carrier field 'costcenter' under 'carrierfields:' is not a column of dbo.carrier: correct its name "
         "or set it to false"},
    };
    for (const Case& c : cases) {
      Outcome o = site.check(c.config);
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.out.find(c.checkLine), std::string::npos) << o.out;
      if (c.checkLine == "❌ Database login: ") {
        EXPECT_NE(o.out.find("   Correct Database= in database.connectionstring"), std::string::npos) << o.out;
      }
      expectNoSecrets(o.out);

      std::ostringstream out, err;
      RunOptions opts;
      opts.workDir = site.work();
      opts.out = &out;
      opts.err = &err;
      opts.event = [](EventKind, const std::string&) {};
      opts.reportDate = CivilDate{2025, 3, 4};  // the site's activity is on 3 March
      opts.deadlines.DoorLookup = opts.deadlines.Activity = opts.deadlines.Carrier = std::chrono::seconds(10);
      EXPECT_EQ(runReport(opts), 1);
      EXPECT_NE(err.str().find("\n" + c.runHint), std::string::npos) << err.str();
      EXPECT_NE(site.readWork("marvok-log.txt").find(c.runHint), std::string::npos);
      expectNoSecrets(err.str());
    }
  }
}

// A goal that says nothing is a warning line, not a failed check.
TEST(SiteCheck, PresenceGoalThatSaysNothingIsAWarningLine) {
  CheckSite site;
  struct Case { std::string query; const char* warning; };
  const Case cases[] = {
      {"gobackdays: 7", "\n⚠️ query.requireddays is not set (or 0): every employee meets the presence goal"},
      {"gobackdays: 7\n  requireddays: 9",
       "\n⚠️ query.requireddays (9) is above gobackdays (7): no employee can meet the presence goal; set it to 7 or "
       "less\n"},
      {"gobackdays: 7\n  requireddays: 7", nullptr},
  };
  for (const Case& c : cases) {
    Outcome o = site.check(site.config("gobackdays: 7", c.query));
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("\n7 of 7 checks passed. The set-up is ready to be scheduled.\n"), std::string::npos);
    if (c.warning) {
      EXPECT_NE(o.out.find(c.warning), std::string::npos) << o.out;
    } else {
      EXPECT_EQ(o.out.find("requireddays"), std::string::npos) << o.out;
    }
  }
}

// The database compares door names without regard to letter case, and so
// must the check, or it reports doors that a run finds.
TEST(SiteCheck, DoorNamesInAnotherLetterCaseAreFound) {
  CheckSite site;
  Outcome o = site.check(site.config("doors: [Main, Gate]", "doors: [mAIN, GATE]"));
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("✅ Doors: all 2 configured doors found\n"), std::string::npos) << o.out;
  // Beyond ASCII too, as a case-insensitive collation folds case; accents count.
  o = site.check(site.config("doors: [Main, Gate]", "doors: [mAIN, EINGANG SÜD]"));
  EXPECT_EQ(o.status, 0) << o.out;
  o = site.check(site.config("doors: [Main, Gate]", "doors: [Main, Eingang Sud]"));
  EXPECT_NE(o.out.find("❌ Doors: 1 of 2 configured doors not found in the database: 'Eingang Sud'\n"),
            std::string::npos)
      << o.out;
}

// Under a case-sensitive database collation a door name or a carrier column
// written in another letter case is not found, and the check names it.
TEST(SiteCheck, CaseSensitiveCollationNamesWhatIsWrittenInAnotherCase) {
  CheckSite site({"--collation", "Latin1_General_CS_AS"});
  Outcome o = site.check(site.config());
  EXPECT_EQ(o.status, 0) << o.out;
  o = site.check(site.config("doors: [Main, Gate]", "doors: [MAIN, Gate]"));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("❌ Doors: 1 of 2 configured doors not found in the database: 'MAIN'\n"), std::string::npos)
      << o.out;
  o = site.check(site.config("lastname: true", "LastName: true"));
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("❌ Carrier query: carrier column 'LastName' not found in dbo.carrier"), std::string::npos)
      << o.out;
}

// The activity statement runs for an empty window: on the morning after a
// day with activity it still reads no rows (and so starts no carrier query).
TEST(SiteCheck, ActivityCheckReadsNoRowsWhenYesterdayHasActivity) {
  CheckSite site;
  // The site's one event is on 3 March at 08:00 at a configured door.
  const std::time_t morningAfter = localMidnight({2025, 3, 4}).Unix + 9 * 3600;
  Outcome o = site.check(site.config(), true, morningAfter);
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.out.find("✅ Activity query: "), std::string::npos) << o.out;
  const std::string log = site.stopDatabase();
  EXPECT_EQ(rowsSentFor(log, "CarrierTargetActivityDates"), 0) << log;
}

TEST(SiteCheck, DatabaseWithoutStringSplitFailsTheStatementsWithTheDbaAdvice) {
  CheckSite site({"--compat", "120"});
  Outcome o = site.check(site.config());
  EXPECT_EQ(o.status, 1);
  for (const char* line : {"✅ Database login: ",
                           "❌ Doors: db query error using STRING_SPLIT (check SQL Server version/compatibility): ",
                           "   The database runs below compatibility level 130: ask the DBA for ALTER DATABASE "
                           "aeosdb SET COMPATIBILITY_LEVEL = 130 (or higher).\n",
                           "❌ Activity query: db query error fetching events: ", "❌ Carrier query: ",
                           "✅ Mail server: ", "\n4 of 7 checks passed."})
    EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
  EXPECT_EQ(count(o.out, "ALTER DATABASE"), 3u) << o.out;
}

// The program itself, run in the site's working directory.
testing::ProcessResult runProgram(const CheckSite& site, const std::vector<std::string>& args,
                                  const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> argv = prefix;
  argv.push_back(MARVOK_REPORT_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions opts;
  opts.workDir = site.work();
  // Set here rather than added: the inherited environment may name other roots.
  testing::ScopedEnv trust("SSL_CERT_FILE", site.certFile().c_str());
  return testing::runProcess(argv, opts);
}

TEST(SiteCheck, ProgramChecksQuietlyAndThenRunsWithoutArguments) {
  CheckSite site;
  site.writeWork("config.yaml", site.config());
  testing::ProcessResult check = runProgram(site, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("\n7 of 7 checks passed."), std::string::npos) << check.out;
  EXPECT_EQ(check.err, "");  // the dropped log lines never reach standard error
  EXPECT_EQ(site.readWork("marvok-log.txt"), kLastRunLog);
  EXPECT_EQ(site.workFiles(), (std::vector<std::string>{"config.yaml", "marvok-log.txt"}));
  EXPECT_EQ(site.smtpRecord().find("C: MAIL"), std::string::npos);

  // Without an argument the program is the report run it always was.
  testing::ProcessResult run = runProgram(site, {});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("✅ Processing complete."), std::string::npos) << run.out;
  EXPECT_NE(site.readWork("marvok-log.txt").find("--- Application Start ---"), std::string::npos);
  EXPECT_NE(site.readWork("marvok-log.txt"), kLastRunLog);
  EXPECT_EQ(site.workFiles().size(), 3u);  // the report joined them
  EXPECT_NE(site.smtpRecord().find("C: DATA"), std::string::npos);
}

TEST(SiteCheck, CheckWithADateUsesThatWindowAndCountsWhatTheRunWouldDelete) {
  CheckSite site;
  site.writeWork("config.yaml", site.config() + "report: {keepdays: 7}\n");
  // On 2025-03-04 with keepdays 7, reports dated before 2025-02-25 would go.
  for (const char* name : {"2025-01-31-DoorActivityReport.csv", "2025-02-24-DoorActivityReport.csv",
                           "2025-02-25-DoorActivityReport.csv", "2025-03-10-DoorActivityReport.csv"})
    site.writeWork(name, "x");
  std::filesystem::create_directory(site.work() + "/2025-01-01-DoorActivityReport.csv");
  const std::vector<std::string> before = site.workFiles();
  testing::ProcessResult check = runProgram(site, {"--check", "--date", "2025-03-04"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  for (const char* line : {
           "✅ Configuration: config.yaml loaded: 2 doors, a window of 7 days (2025-02-25 to 2025-03-03, --date "
           "2025-03-04)\n",
           "\nOld reports: the run with --date 2025-03-04 deletes 2 reports (dated before 2025-02-25; "
           "report.keepdays: 7). 1 entry named like an old report left alone: not a regular file.\n\n7 of 7 checks "
           "passed.",
       })
    EXPECT_NE(check.out.find(line), std::string::npos) << line << "\n" << check.out;
  // The check deletes nothing.
  EXPECT_EQ(site.workFiles(), before);
  EXPECT_EQ(site.readWork("marvok-log.txt"), kLastRunLog);

  // Without keepdays it says every report is kept.
  site.writeWork("config.yaml", site.config());
  check = runProgram(site, {"--check"});
  EXPECT_NE(check.out.find("\nOld reports: report.keepdays is not set; every report is kept.\n"), std::string::npos)
      << check.out;
  EXPECT_EQ(site.workFiles(), before);
}

TEST(SiteCheck, AnOpensslConfigurationFileIsNotRead) {
  // Read, this file would allow no TLS version the program accepts.
  CheckSite site;
  site.writeWork("config.yaml", site.config());
  site.writeWork("hostile-openssl.cnf",
                 "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n"
                 "[sys]\nMaxProtocol = TLSv1.1\n");
  testing::ScopedEnv conf("OPENSSL_CONF", (site.work() + "/hostile-openssl.cnf").c_str());
  testing::ProcessResult check = runProgram(site, {"--check"});
  EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("✅ Mail server: localhost:"), std::string::npos) << check.out;
}

TEST(SiteCheck, UnwritableWorkingDirectoryFailsItsCheck) {
  CheckSite site;
  site.writeWork("config.yaml", site.config());
  // The superuser may write anywhere, so as root the program runs as nobody.
  std::vector<std::string> prefix;
  if (geteuid() == 0) prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  ASSERT_EQ(chmod(site.dir().path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(site.work().c_str(), 0555), 0);
  testing::ProcessResult r = runProgram(site, {"--check"}, prefix);
  chmod(site.work().c_str(), 0755);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("✅ Configuration: "), std::string::npos) << r.out;
  const size_t line = r.out.find("❌ Working directory: create temporary file for ");
  ASSERT_NE(line, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-DoorActivityReport.csv: Permission denied\n   Give the account", line), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("(sudo -u marvok marvok-report --check)", line), std::string::npos) << r.out;
  EXPECT_EQ(site.workFiles(), (std::vector<std::string>{"config.yaml", "marvok-log.txt"}));
}

// A run log left by another account (here: one this account may not write)
// in a folder it may write: the report could be saved, but the run would
// stop before anything else, so the check fails, and the run shows why.
TEST(SiteCheck, RunLogTheAccountCannotWriteFailsItsCheck) {
  CheckSite site;
  site.writeWork("config.yaml", site.config());
  std::vector<std::string> prefix;
  if (geteuid() == 0) prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  const std::string log = site.work() + "/marvok-log.txt";
  ASSERT_EQ(chmod(site.dir().path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(site.work().c_str(), 0777), 0);
  ASSERT_EQ(chmod(log.c_str(), 0444), 0);
  testing::ProcessResult check = runProgram(site, {"--check"}, prefix);
  testing::ProcessResult run = runProgram(site, {}, prefix);
  chmod(log.c_str(), 0644);
  chmod(site.work().c_str(), 0755);
  EXPECT_EQ(check.exitCode, 1) << check.out << check.err;
  EXPECT_NE(check.out.find("✅ Mail server: "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("❌ Working directory: open marvok-log.txt: Permission denied\n   Give the account"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("\n6 of 7 checks passed."), std::string::npos) << check.out;
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("❌ FATAL: Could not create log file: open marvok-log.txt: Permission denied"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(site.readWork("marvok-log.txt"), kLastRunLog);
  EXPECT_EQ(site.workFiles(), (std::vector<std::string>{"config.yaml", "marvok-log.txt"}));
}

#endif  // MARVOK_TDS_TEST_SERVER

}  // namespace
}  // namespace marvok
