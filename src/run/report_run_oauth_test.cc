// Whole runs that sign in to the mail server with OAuth 2.0: each credential
// kind gets its token from the token endpoint stand-in, and the SMTP test
// server lets the report in only with a token the stand-in vouches for
// (introspection). A wrong secret ends the mail step at the token request.
// No run output holds the secret, an assertion, a token or their base64.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "mail/base64.h"
#include "oauth/base64url.h"
#include "oauth/dovecot_submission.h"
#include "oauth/token_endpoint.h"
#include "run/report_run.h"
#include "support/checked_server.h"
#include "support/one_door_site.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifdef MARVOK_TDS_TEST_SERVER

namespace marvok {
namespace {

namespace tep = testing::oauth;
using testing::ProcessOptions;
using testing::TempDir;

const char* kSite = testing::kOneDoorSite;
const char* kDbPassword = "db-Secret-4711";
constexpr std::time_t kMarch4at6 = 1741068000;  // 2025-03-04 06:00:00 UTC

struct Outcome {
  int status = -1;
  std::string out, err, log;
};

// One database, one token endpoint and one mail server for all runs.
class OAuthSite {
 public:
  OAuthSite() {
    std::string error = endpoint_.Start(shared_.path());
    if (!error.empty()) ADD_FAILURE() << error;
    shared_.write("site.sql", kSite);
    if (!db_.Start({MARVOK_TDS_TEST_SERVER, "--data", shared_.file("site.sql"), "--user", "marvok", "--password",
                    kDbPassword},
                   ProcessOptions{}, &error))
      ADD_FAILURE() << error;
    std::filesystem::create_directory(shared_.file("mail"));
    if (!smtp_.Start({"/usr/bin/python3", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/smtp_test_server.py",
                      "--record", shared_.file("smtp.record"), "--capture-dir", shared_.file("mail"), "--ext",
                      "AUTH PLAIN LOGIN XOAUTH2", "--tls-cert", endpoint_.certFile("server.pem"), "--tls-key",
                      endpoint_.certFile("server.key"), "--auth-after-tls", "--xoauth2-introspect",
                      endpoint_.introspectionUrl(), "--xoauth2-ca", endpoint_.caFile()},
                     ProcessOptions{}, &error))
      ADD_FAILURE() << error;
  }

  const tep::TokenEndpoint& endpoint() const { return endpoint_; }
  int smtpPort() const { return smtp_.port(); }
  std::string smtpRecord() const { return shared_.read("smtp.record"); }
  int deliveries() const {
    int n = 0;
    while (std::filesystem::exists(shared_.file("mail/message-" + std::to_string(n + 1) + ".eml"))) ++n;
    return n;
  }

  // A run with `oauth2` (YAML lines, indented by four) as smtp.oauth2.
  Outcome run(const std::string& oauth2, int smtpPort = 0) {
    TempDir dir;
    dir.write("config.yaml",
              "database:\n  connectionstring: \"Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(db_.port()) +
                  ";Database=aeosdb;UID=marvok;PWD=" + kDbPassword + ";TDS_Version=7.4\"\n"
                  "query:\n  gobackdays: 1\ndoors: [Main]\n"
                  "smtp:\n  smtphost: localhost\n  smtpport: " + std::to_string(smtpPort ? smtpPort : smtp_.port()) +
                  "\n  smtpuser: " + tep::kMailbox + "\n  sendfrom: " + tep::kMailbox +
                  "\n  sendto: boss@site.example\n  oauth2:\n" + oauth2 +
                  "carrierfields: {personnelnr: true, lastname: true}\n");
    std::ostringstream out, err;
    RunOptions opts;
    opts.workDir = dir.path();
    opts.now = [] { return kMarch4at6; };
    opts.out = &out;
    opts.err = &err;
    opts.deadlines.DoorLookup = opts.deadlines.Activity = opts.deadlines.Carrier = std::chrono::seconds(10);
    opts.mail.Timeouts.Connect = opts.mail.Timeouts.Reply = std::chrono::seconds(10);
    opts.mail.Sleep = [](std::chrono::seconds) {};
    Outcome o;
    o.status = runReport(opts);
    o.out = out.str();
    o.err = err.str();
    o.log = dir.read("marvok-log.txt");
    return o;
  }

  std::string microsoft(const std::string& credential) const {
    return "    tokenurl: " + endpoint_.microsoftTokenUrl() + "\n    clientid: " + tep::kClientId + "\n    " +
           credential + "\n";
  }

  // Every secret the stand-in saw: client secrets, assertions, and the
  // tokens the mail server introspected; with their base64 forms.
  std::vector<std::string> secretsSeen() const {
    std::vector<std::string> out = {tep::kClientSecret, "Qv8~wrong.secret-Value_0123456789abcdEFGH"};
    for (const std::string& line : endpoint_.Requests()) {
      const nlohmann::json form = nlohmann::json::parse(line)["form"];
      for (const char* f : {"client_secret", "client_assertion", "assertion", "token"})
        if (form.contains(f) && form[f].get<std::string>().size() >= 8) out.push_back(form[f].get<std::string>());
    }
    const size_t plain = out.size();
    for (size_t i = 0; i < plain; ++i) {
      out.push_back(encodeBase64(out[i]));
      out.push_back(encodeBase64Url(out[i]));
      out.push_back(encodeBase64("user=" + std::string(tep::kMailbox) + "\x01" + "auth=Bearer " + out[i] + "\x01\x01"));
    }
    return out;
  }

 private:
  testing::ScopedTZ utc_{"UTC"};
  TempDir shared_;
  tep::TokenEndpoint endpoint_;
  testing::CheckedServerProcess db_;
  testing::ServerProcess smtp_;
};

// Keeps a run log where MARVOK_KEEP_RUN_LOGS points, for a reader to see.
void keepLog(const std::string& name, const std::string& log) {
  const char* dir = std::getenv("MARVOK_KEEP_RUN_LOGS");
  if (dir && *dir) std::ofstream(std::string(dir) + "/" + name) << log;
}

TEST(ReportRunOAuth, EachCredentialKindSignsInAndAWrongSecretIsRefused) {
  OAuthSite site;
  const tep::TokenEndpoint& ep = site.endpoint();
  testing::ScopedEnv certFile("SSL_CERT_FILE", ep.caFile().c_str());
  testing::ScopedEnv certDir("SSL_CERT_DIR", ep.certFile("").c_str());
  struct Case {
    const char* name;
    std::string oauth2;
    bool sent;
    std::vector<std::string> logLines;  // each must be in the run log
  };
  const std::string endpointLine =
      "  [sendEmail] Requesting an OAuth 2.0 access token from " + ep.microsoftTokenUrl() + " for " + tep::kMailbox + "...";
  const std::string received = "  [sendEmail] Access token received (valid for 3599 s); signing in with XOAUTH2.";
  const Case cases[] = {
      {"client secret", site.microsoft(std::string("clientsecret: '") + tep::kClientSecret + "'"), true,
       {" SMTP Sign-in: OAuth 2.0 (XOAUTH2) with client secret (not shown), client ID " + std::string(tep::kClientId) +
            ", token endpoint " + ep.microsoftTokenUrl() + ", scope https://outlook.office365.com/.default",
        endpointLine, received}},
      {"certificate", site.microsoft("certificate: " + ep.fixtureFile("client.pem")), true, {endpointLine, received}},
      {"service account", "    serviceaccountkey: " + ep.fixtureFile("service-account.json") + "\n", true,
       {"  [sendEmail] Requesting an OAuth 2.0 access token from " + ep.googleTokenUrl() + " for " + tep::kMailbox +
            "...",
        received}},
      {"wrong secret", site.microsoft("clientsecret: 'Qv8~wrong.secret-Value_0123456789abcdEFGH'"), false,
       {endpointLine, "  [sendEmail] ❌ Token Request Error: token endpoint " + ep.microsoftTokenUrl() +
                          " refused the token request: HTTP 400: invalid_client: AADSTS7000215: Invalid client "
                          "secret provided."}},
  };
  int delivered = 0;
  std::vector<Outcome> outcomes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = site.run(c.oauth2);
    EXPECT_EQ(o.status, 0) << o.err << o.log;
    for (const std::string& line : c.logLines) {
      EXPECT_NE(o.log.find("] " + line), std::string::npos) << line << "\n" << o.log;
    }
    if (c.sent) {
      ++delivered;
      EXPECT_NE(o.out.find("📧 E-mail sent with attachment to: boss@site.example"), std::string::npos) << o.out;
    } else {
      EXPECT_NE(o.out.find("❌ Failed to send email to boss@site.example."), std::string::npos) << o.out;
      EXPECT_EQ(o.log.find("⚠️ Attempt"), std::string::npos) << "invalid_client is not tried again\n" << o.log;
    }
    EXPECT_EQ(site.deliveries(), delivered);
    keepLog(std::string(c.name) + ".log", o.log);
    outcomes.push_back(o);
  }
  // Three sign-ins, each with a token the stand-in had issued for the mailbox.
  const std::string record = site.smtpRecord();
  size_t accepted = 0;
  for (size_t at = record.find("XOAUTH2: user=reports@example.test accepted"); at != std::string::npos;
       at = record.find("XOAUTH2: user=reports@example.test accepted", at + 1))
    ++accepted;
  EXPECT_EQ(accepted, 3u) << record;
  // Nothing secret in any output of any run.
  for (const std::string& secret : site.secretsSeen()) {
    for (const Outcome& o : outcomes) {
      EXPECT_EQ(o.log.find(secret), std::string::npos) << secret;
      EXPECT_EQ(o.out.find(secret), std::string::npos) << secret;
      EXPECT_EQ(o.err.find(secret), std::string::npos) << secret;
    }
    EXPECT_EQ(record.find(secret), std::string::npos) << secret;
  }
  EXPECT_GE(site.secretsSeen().size(), 4u * 7u);  // secrets, three assertions and three tokens were looked for
}

// The same exchange with a real mail server: Dovecot's submission server
// checks the token at the stand-in (its oauth2 passdb, by introspection)
// after STARTTLS, and passes the report on.
TEST(ReportRunOAuth, DovecotTakesTheReportSignedInWithACertificateToken) {
  OAuthSite site;
  const tep::TokenEndpoint& ep = site.endpoint();
  testing::ScopedEnv certFile("SSL_CERT_FILE", ep.caFile().c_str());
  testing::ScopedEnv certDir("SSL_CERT_DIR", ep.certFile("").c_str());
  TempDir dir;
  tep::DovecotSubmission dovecot;
  ASSERT_EQ(dovecot.Start(dir.path(), ep), "");

  Outcome o = site.run(site.microsoft("certificate: " + ep.fixtureFile("client.pem")), dovecot.port());
  EXPECT_EQ(o.status, 0) << o.err << o.log;
  EXPECT_NE(o.out.find("📧 E-mail sent with attachment to: boss@site.example"), std::string::npos)
      << o.out << o.log << dovecot.DovecotLog();
  const std::string relayed = dovecot.RelayedMessage(1);
  EXPECT_NE(relayed.find("2025-03-04-DoorActivityReport.csv"), std::string::npos) << dovecot.RelayRecord();
  // Dovecot asked the stand-in about the token the run had got.
  EXPECT_FALSE(ep.Requests("/introspect").empty());
  for (const std::string& secret : site.secretsSeen()) {
    EXPECT_EQ(o.log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(o.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(o.err.find(secret), std::string::npos) << secret;
  }
  keepLog("dovecot-certificate.log", o.log);
}

}  // namespace
}  // namespace marvok

#endif  // MARVOK_TDS_TEST_SERVER
