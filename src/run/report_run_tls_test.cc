// Whole runs through FreeTDS against the SQL Server test server speaking TLS
// the way SQL Server does: which connection strings get an encrypted login
// and session from a server that offers, forces or lacks encryption, what a
// site sees when the certificate is not trusted, and that a driver message
// holding the password never reaches the log, the console or stderr.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "run/report_run.h"
#include "support/checked_server.h"
#include "support/one_door_site.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifdef MARVOK_TDS_TEST_SERVER

namespace marvok {
namespace {

using testing::ProcessOptions;
using testing::ServerProcess;
using testing::TempDir;

// The SQL that startDb writes to site.sql and hands to each database server as its data.
const char* kSite = testing::kOneDoorSite;

// Goes both to the server as --user and into every connection string as UID, so the two sides
// agree.
const char* kDbUser = "marvok";
// This and the mail password are distinctive strings, so a hit in expectNoSecrets means that the
// value itself leaked and not that ordinary text happened to match.
const char* kDbPassword = "db-Secret-4711";
const char* kSmtpPassword = "smtp-Secret-0815";
// The fixed clock of every run. It decides the report's file name and, with gobackdays 1, a window
// that covers 3 March.
constexpr std::time_t kMarch4at6 = 1741068000;  // 2025-03-04 06:00:00 UTC
// The timestamp is kMarch4at6 as read in UTC, so this text, the clock and the utc_ member of
// TlsRuns must change together. The tests require stderr to begin with it, which also rules out
// any earlier output there.
const char* kFatalStart = "2025/03/04 06:00:00 ❌ Fatal error fetching target door IDs: db query error: ";

// Status starts at -1, which is neither the 0 nor the 1 the tests expect, so an outcome that was
// not filled in cannot pass.
struct Outcome {
  int status = -1;
  std::string out, err, log;
};

// Throw-away certificates, a mail server and one freetds.conf for all the
// runs of a test; a database server and a working folder for each run.
class TlsRuns {
 public:
  // Failures are recorded with ADD_FAILURE because the fatal ASSERT macros return from the
  // function, which a constructor does not allow. Construction therefore goes on after a failed
  // step, and the test is still marked as failed.
  TlsRuns() {
    testing::ProcessResult r = testing::runProcess(
        {"/bin/sh", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/make_test_certs.sh", shared_.file("certs")}, {});
    if (r.exitCode != 0) ADD_FAILURE() << r.err;
    // Made before the mail server starts, since the server gets this folder as its capture
    // directory.
    std::filesystem::create_directory(shared_.file("mail"));
    std::string error;
    if (!smtp_.Start({"/usr/bin/python3", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/smtp_test_server.py",
                      "--capture-dir", shared_.file("mail"), "--ext", "AUTH PLAIN"},
                     ProcessOptions{}, &error))
      ADD_FAILURE() << error;
  }

  // Maps a bare file name into the folder that the constructor passed to make_test_certs.sh, e.g.
  // "ca.pem" to certs/ca.pem under shared_.
  std::string cert(const std::string& name) const { return shared_.file("certs/" + name); }

  // Starts the database with the site's user and `serverArgs`.
  bool startDb(testing::CheckedServerProcess* db, const std::vector<std::string>& serverArgs) {
    shared_.write("site.sql", kSite);
    std::vector<std::string> argv = {MARVOK_TDS_TEST_SERVER, "--data", shared_.file("site.sql"), "--user", kDbUser,
                                     "--password", kDbPassword};
    // The case tables are literals and cannot know the temporary folder, so they write "CERTS/" as
    // a prefix. Its six characters are cut off here: "CERTS/server.pem" becomes "server.pem" and
    // then the full path from cert(). Other arguments pass unchanged.
    for (const std::string& a : serverArgs) argv.push_back(a.rfind("CERTS/", 0) == 0 ? cert(a.substr(6)) : a);
    std::string error;
    // Reports the server's own error text here and returns false, so that the caller can end its
    // test with ASSERT_TRUE.
    if (!db->Start(argv, ProcessOptions{}, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return true;
  }

  // A freetds.conf whose section [aeos] names the server and checks its
  // certificate against `caFile`, made the driver's configuration.
  std::unique_ptr<testing::ScopedEnv> useFreeTdsConf(int port, const std::string& caFile) {
    // Rewritten on each call, because each database server has its own port. The section name must
    // match the Servername=aeos in the connection strings that rely on this file.
    shared_.write("freetds.conf", "[aeos]\n\thost = 127.0.0.1\n\tport = " + std::to_string(port) +
                                      "\n\ttds version = 7.4\n\tca file = " + caFile + "\n");
    // The caller has to hold the returned object until run() is over, since the driver looks up
    // its configuration while connecting.
    return std::make_unique<testing::ScopedEnv>("FREETDSCONF", shared_.file("freetds.conf").c_str());
  }

  Outcome run(const std::string& connectionString) {
    // A new folder for each run, so the log and the report read below can only come from this run.
    TempDir dir;
    // The connection string is placed between YAML double quotes without escaping. Braces,
    // semicolons and spaces are fine there, but a test that passes a double quote or a backslash
    // would change or break the YAML.
    dir.write("config.yaml", "database:\n  connectionstring: \"" + connectionString +
                                 "\"\nquery:\n  gobackdays: 1\ndoors: [Main]\n"
                                 "smtp:\n  smtphost: 127.0.0.1\n  smtpport: " + std::to_string(smtp_.port()) +
                                 "\n  smtpuser: reports\n  smtppass: " + kSmtpPassword +
                                 "\n  sendfrom: reports@site.example\n  sendto: boss@site.example\n"
                                 "carrierfields: {personnelnr: true, lastname: true}\n");
    std::ostringstream out, err;
    RunOptions opts;
    opts.workDir = dir.path();
    opts.now = [] { return kMarch4at6; };
    opts.out = &out;
    opts.err = &err;
    // Limits for each database phase and, below, for the mail server, given explicitly so that a
    // stalled handshake should end as a failed run instead of holding up the test.
    opts.deadlines.DoorLookup = opts.deadlines.Activity = opts.deadlines.Carrier = std::chrono::seconds(10);
    opts.mail.Timeouts.Connect = opts.mail.Timeouts.Reply = std::chrono::seconds(5);
    Outcome o;
    o.status = runReport(opts);
    o.out = out.str();
    o.err = err.str();
    o.log = dir.read("marvok-log.txt");
    // Set on every run and emptied when no report was written, so lastReport() cannot return the
    // text of an earlier run. It has to be read here, while the run's folder still exists.
    report_ = std::filesystem::exists(dir.file("2025-03-04-DoorActivityReport.csv"))
                  ? dir.read("2025-03-04-DoorActivityReport.csv")
                  : "";
    return o;
  }
  const std::string& lastReport() const { return report_; }

 private:
  // Declared first, so it is in force before the other members are built and is released last.
  testing::ScopedTZ utc_{"UTC"};
  // Declared before smtp_, which is therefore destroyed first, while its capture folder is still
  // there.
  TempDir shared_;
  ServerProcess smtp_;
  std::string report_;
};

// Both `extra` and `password` are spliced in as they stand. `extra` has to be empty or begin with
// its own semicolon, as in ";Encryption=require", and a password with special characters must
// already carry its braces.
std::string hostConnectionString(int port, const std::string& extra, const std::string& password = kDbPassword) {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(port) + ";Database=aeosdb;UID=" + kDbUser +
         ";PWD=" + password + ";TDS_Version=7.4" + extra;
}

// The server's log lines that start with `word`.
std::vector<std::string> linesOf(const std::string& log, const std::string& word) {
  std::vector<std::string> out;
  // The match is anchored at the line start and includes the space after the word. Asking for
  // "login" finds "login conn=1 refused: ..." but not "prelogin conn=1 ...", which the
  // refused-encryption test depends on.
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(word + " ", 0) == 0) out.push_back(line);
  return out;
}

// "PWD=" is searched for as well, so a repeated connection string is caught even if its password
// was masked. `dbPassword` must not be empty, as an empty string is found in any text.
void expectNoSecrets(const Outcome& o, const std::string& dbPassword) {
  for (const std::string& secret : {dbPassword, std::string(kSmtpPassword), std::string("PWD=")}) {
    EXPECT_EQ(o.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(o.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(o.log.find(secret), std::string::npos) << secret;
  }
}

TEST(ReportRunTls, EncryptedConnectionsCompleteTheRun) {
  TlsRuns runs;
  struct Case {
    const char* name;
    std::vector<std::string> serverArgs;
    const char* extra;      // appended to the connection string
    bool checkCertificate;  // through freetds.conf with the test CA
    const char* prelogin;   // the server's answer
    // What the server logs about login and session separately; with encryption merely offered,
    // only the login is encrypted.
    const char* encryption;
  };
  // Encryption=require makes the client announce "on", while a plain string announces "off". In
  // the second situation the server's arguments decide: with --force-encryption it answers
  // "required" and the whole session is encrypted, without it "off" and TLS ends after the login.
  const Case cases[] = {
      {"Encryption=require, forced encryption",
       {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key", "--force-encryption"}, ";Encryption=require",
       false, "client encryption=on, answered: on (TLS for the session)", "login encrypted, session encrypted"},
      {"Encryption=require, forced encryption, certificate checked",
       {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key", "--force-encryption"}, ";Encryption=require",
       true, "client encryption=on, answered: on (TLS for the session)", "login encrypted, session encrypted"},
      {"plain string, forced encryption",
       {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key", "--force-encryption"}, "", false,
       "client encryption=off, answered: required (TLS for the session)", "login encrypted, session encrypted"},
      {"plain string, encryption offered", {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key"}, "",
       false, "client encryption=off, answered: off (TLS for the login)", "login encrypted, session in the clear"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CheckedServerProcess db;
    ASSERT_TRUE(runs.startDb(&db, c.serverArgs));
    // Declared outside the `if`, so that the setting lasts through runs.run() below.
    std::unique_ptr<testing::ScopedEnv> conf;
    std::string cs = hostConnectionString(db.port(), c.extra);
    if (c.checkCertificate) {
      conf = runs.useFreeTdsConf(db.port(), runs.cert("ca.pem"));
      // Servername refers to the [aeos] section of freetds.conf, which supplies host, port and CA
      // file. That is why this string has no Server or Port, unlike the one it replaces.
      cs = std::string("Driver=FreeTDS;Servername=aeos;Database=aeosdb;UID=") + kDbUser + ";PWD=" + kDbPassword +
           c.extra;
    }
    Outcome o = runs.run(cs);
    // The server is stopped before its stderr is read, so the text covers the whole run.
    db.Stop();
    const std::string serverLog = db.StderrText();
    EXPECT_EQ(o.status, 0) << o.err << o.log;
    EXPECT_TRUE(o.out.ends_with("✅ Processing complete.\n")) << o.out;
    // This row shows that query results came back over the connection, beyond a successful login.
    // Its two values belong to the personnelnr and lastname fields that run() switches on.
    EXPECT_NE(runs.lastReport().find("P10;de Vries;"), std::string::npos) << runs.lastReport();
    // Every connection of the run was encrypted as negotiated.
    const auto prelogins = linesOf(serverLog, "prelogin");
    const auto encryptions = linesOf(serverLog, "encryption");
    // Without this check the loops below would pass on empty lists. Together with the equal counts
    // on the next line it also guarantees at least one prelogin line.
    ASSERT_FALSE(encryptions.empty()) << serverLog;
    EXPECT_EQ(prelogins.size(), encryptions.size()) << serverLog;
    for (const std::string& line : prelogins) EXPECT_NE(line.find(c.prelogin), std::string::npos) << line;
    for (const std::string& line : encryptions) EXPECT_NE(line.find(c.encryption), std::string::npos) << line;
    // One handshake line for each prelogin, so no connection went on without TLS.
    EXPECT_EQ(linesOf(serverLog, "tls").size(), prelogins.size()) << serverLog;
    for (const std::string& line : linesOf(serverLog, "tls"))
      EXPECT_NE(line.find("handshake done: TLSv1.2 "), std::string::npos) << line;
    expectNoSecrets(o, kDbPassword);
  }
}

TEST(ReportRunTls, RefusedEncryptionStopsTheRunBeforeAnyLogin) {
  TlsRuns runs;
  struct Case {
    const char* name;
    std::vector<std::string> serverArgs;
    const char* extra;
    // Otherwise the name of a file in the certificate folder, used as the CA file in freetds.conf.
    const char* caFile;       // "": no certificate check
    const char* fatal;        // in the fatal line, as the driver reports it
    const char* serverLine;   // what the server saw
  };
  // The first two cases get a normal prelogin answer and must fail on the certificate, once for
  // its issuer and once for its name. In the last two the sides cannot agree on encryption and the
  // server closes the connection at prelogin.
  const Case cases[] = {
      // FreeTDS 1.3 puts the reason ("Error in the certificate") only into
      // its TDSDUMP trace; its diagnostics say the connection failed.
      {"certificate not trusted", {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key"},
       ";Encryption=require", "rogue-ca.pem", "Adaptive Server connection failed",
       "prelogin conn=1 client encryption=on, answered: on (TLS for the session)"},
      {"certificate for another name", {"--tls-cert", "CERTS/other.pem", "--tls-key", "CERTS/other.key"}, "",
       "ca.pem", "Adaptive Server connection failed",
       "prelogin conn=1 client encryption=off, answered: off (TLS for the login)"},
      {"Encryption=require, server without TLS", {}, ";Encryption=require", "", "Adaptive Server connection failed",
       "prelogin conn=1: the client requires encryption, which this test server does not offer; closing"},
      {"Encryption=off, forced encryption",
       {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key", "--force-encryption"}, ";Encryption=off", "",
       "Adaptive Server connection failed",
       "prelogin conn=1: the client cannot encrypt, and --force-encryption requires it; closing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CheckedServerProcess db;
    ASSERT_TRUE(runs.startDb(&db, c.serverArgs));
    std::unique_ptr<testing::ScopedEnv> conf;
    std::string cs = hostConnectionString(db.port(), c.extra);
    // Tests the first character: for "" that is the terminating zero, so the host-based string
    // stays in use.
    if (*c.caFile) {
      conf = runs.useFreeTdsConf(db.port(), runs.cert(c.caFile));
      cs = std::string("Driver=FreeTDS;Servername=aeos;Database=aeosdb;UID=") + kDbUser + ";PWD=" + kDbPassword +
           c.extra;
    }
    Outcome o = runs.run(cs);
    db.Stop();
    const std::string serverLog = db.StderrText();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind(kFatalStart, 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.fatal), std::string::npos) << o.err;
    EXPECT_NE(o.log.find(c.fatal), std::string::npos) << o.log;
    EXPECT_EQ(o.out.find("Processing complete"), std::string::npos);
    // The added newline makes the expected text reach the end of its log line, so a longer message
    // does not match.
    EXPECT_NE(serverLog.find(c.serverLine + std::string("\n")), std::string::npos) << serverLog;
    // No login line means that the server logged no login attempt, accepted or refused. The
    // prelogin lines do not count here, as linesOf matches from the line start.
    EXPECT_TRUE(linesOf(serverLog, "login").empty()) << serverLog;
    EXPECT_EQ(serverLog.find("handshake done"), std::string::npos) << serverLog;
    expectNoSecrets(o, kDbPassword);
  }
}

TEST(ReportRunTls, PasswordEchoedByTheServerNeverReachesLogConsoleOrStderr) {
  TlsRuns runs;
  testing::CheckedServerProcess db;
  // --echo-login-in-error makes the server repeat the received user name and password in its
  // refusal, which gives the run something to mask. One server handles both cases.
  ASSERT_TRUE(runs.startDb(&db, {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key",
                                 "--echo-login-in-error"}));
  struct Case {
    const char* inString;               // as written in the connection string
    std::vector<std::string> passwords;  // the forms a driver or server might repeat
  };
  // In the second case the outer braces quote the value and "}}" stands for one brace, so the
  // password is "semi;colon}pw 42". The list also holds the form with the brace still doubled, and
  // the part before the brace, which would be left over if masking stopped short.
  const Case cases[] = {
      {"wrong-Secret-0042", {"wrong-Secret-0042"}},
      // Braces, an escaped brace and a space: FreeTDS sends "}}" as written.
      {"{semi;colon}}pw 42}", {"semi;colon}pw 42", "semi;colon}}pw 42", "semi;colon"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inString);
    Outcome o = runs.run(hostConnectionString(db.port(), ";Encryption=require", c.inString));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind(kFatalStart, 0), 0u) << o.err;
    // The driver's message did carry the password: the run took it out.
    EXPECT_NE(o.err.find("Login failed for user 'marvok'. The client sent user name 'marvok' and password '***'."),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.log.find("password '***'"), std::string::npos) << o.log;
    // Checks every form against all three outputs, along with the mail password and "PWD=".
    for (const std::string& password : c.passwords) expectNoSecrets(o, password);
  }
  db.Stop();
  // The refusal must come from the server's login step. Had the connection failed earlier, no
  // password would have been echoed and the checks above would prove nothing.
  EXPECT_NE(db.StderrText().find("login conn=1 refused: Login failed for user 'marvok'.\n"), std::string::npos)
      << db.StderrText();
}

}  // namespace
}  // namespace marvok

#endif  // MARVOK_TDS_TEST_SERVER
