// The e-mail step with OAuth 2.0: a fresh token before every attempt, token
// failures counted as attempts under the mail step's retry rules (with the
// endpoint's Retry-After), and no token in the run log. The token request
// itself is a fake here; token_client_test.cc covers the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "mail/send_email.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

using std::chrono::seconds;

// One row of the table: what the token endpoint and the SMTP server do, and the waits, counts and
// log line that must follow.
struct Case {
  const char* name;
  std::vector<TokenError> failures;  // the first fetches fail so, the later ones succeed
  // Extra arguments for the test server; empty leaves it with the common ones.
  std::vector<std::string> smtpOptions;
  bool sent;
  std::vector<seconds> slept;
  // Can exceed connections, because an attempt whose token request fails never connects.
  size_t fetches;
  size_t connections;
  // Compared with whole log entries, so it must hold the complete line, including its leading
  // spaces.
  const char* logPart;  // a line of the run log that must be there
};

// Sets MayPass to true, which tryOnce turns into SmtpRetry::Yes. The default of 0 stands for an
// endpoint that sent no Retry-After.
TokenError mayPass(const char* text, seconds retryAfter = seconds(0)) { return {text, true, retryAfter, "temporarily_unavailable"}; }

TEST(MailTokenStep, TokenFailuresAreAttemptsUnderTheMailRetryRules) {
  // MayPass is false here, so the loop must stop after the first fetch.
  const TokenError invalidClient{"token endpoint https://login.example/t/oauth2/v2.0/token refused the token request: "
                                 "HTTP 401: invalid_client: AADSTS7000215: Invalid client secret provided.",
                                 false, seconds(0), "invalid_client"};
  // The numbers follow from the waits of 60 s and 300 s. Two failures give the waits {60, 300}, 3
  // fetches and 1 connection; three failures give the same waits, since none follows the last
  // attempt, and no connection. The 454 row differs: the token was obtained and the failure came
  // over SMTP, so it has 2 fetches and 2 connections.
  const Case cases[] = {
      {"503 once, then a token", {mayPass("HTTP 503")}, {}, true, {seconds(60)}, 2, 1,
       "  [sendEmail] ⚠️ Attempt 1 of 3 failed getting the access token: HTTP 503; trying again in 1 min."},
      {"429 asking for 2 min lengthens the wait", {mayPass("HTTP 429", seconds(120))}, {}, true, {seconds(120)}, 2, 1,
       "  [sendEmail] ⚠️ Attempt 1 of 3 failed getting the access token: HTTP 429; trying again in 2 min (as the "
       "token endpoint asked)."},
      {"429 asking for 10 min keeps the planned wait", {mayPass("HTTP 429", seconds(600))}, {}, true, {seconds(60)}, 2,
       1,
       "  [sendEmail] ⚠️ Attempt 1 of 3 failed getting the access token: HTTP 429; trying again in 1 min (the token "
       "endpoint asked for 10 min, more than the 5 min this step waits at most)."},
      {"Retry-After shorter than the wait changes nothing", {mayPass("a", seconds(30)), mayPass("b", seconds(30))}, {},
       true, {seconds(60), seconds(300)}, 3, 1,
       "  [sendEmail] ⚠️ Attempt 2 of 3 failed getting the access token: b; trying again in 5 min."},
      {"invalid_client is final", {invalidClient}, {}, false, {}, 1, 0,
       "  [sendEmail] ❌ Token Request Error: token endpoint https://login.example/t/oauth2/v2.0/token refused the "
       "token request: HTTP 401: invalid_client: AADSTS7000215: Invalid client secret provided."},
      {"every attempt's token fails", {mayPass("x"), mayPass("y"), mayPass("z")}, {}, false,
       {seconds(60), seconds(300)}, 3, 0, "  [sendEmail] ❌ Token Request Error: z"},
      {"454 to AUTH: the next attempt gets a new token", {}, {"--fail", "auth", "1", "454 4.7.0 Try again"}, true,
       {seconds(60)}, 2, 2, "  [sendEmail] ⚠️ Attempt 1 of 3 failed: 454 4.7.0 Try again; trying again in 1 min."},
      {"535 to XOAUTH2 is final", {}, {"--auth-reply", "535 5.7.3 Authentication unsuccessful"}, false, {}, 1, 1,
       "  [sendEmail] ❌ SMTP Send Error: 535 5.7.3 Authentication unsuccessful"},
  };
  // Each row gets its own directory, log and server, so the counts start from zero.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    testing::ServerProcess server;
    std::vector<std::string> argv = {testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--record",
                                     dir.file("record"), "--capture-dir", dir.path(), "--ext", "AUTH XOAUTH2"};
    argv.insert(argv.end(), c.smtpOptions.begin(), c.smtpOptions.end());
    std::string error;
    ASSERT_TRUE(server.Start(argv, {}, &error)) << error;

    Config cfg;
    cfg.SMTP.Host = "localhost";
    cfg.SMTP.Port = server.port();
    cfg.SMTP.User = "reports@example.test";
    cfg.SMTP.SendFrom = "reports@example.test";
    cfg.SMTP.SendTo = "a@x";
    cfg.SMTP.OAuth2.Enabled = true;
    cfg.SMTP.OAuth2.TokenURL = "https://login.example/t/oauth2/v2.0/token";
    cfg.SMTP.OAuth2.ClientID = "app";
    cfg.SMTP.OAuth2.ClientSecret = "the-client-secret";
    std::vector<seconds> slept;
    std::vector<std::string> issued;
    MailEnv env;
    // Records the wait and returns at once; with the real one, a row with two waits would take six
    // minutes.
    env.Sleep = [&](seconds d) { slept.push_back(d); };
    env.FetchToken = [&](const OAuth2Config& o, const std::string& mailbox) -> TokenResult {
      EXPECT_EQ(mailbox, "reports@example.test");
      EXPECT_EQ(o.ClientSecret, "the-client-secret");
      // Taken before the push, so n is the number of earlier fetches. A failing fetch is pushed as
      // well, which makes issued.size() the number of requests.
      const size_t n = issued.size();
      // The number makes each token distinct, so the log can be searched for every one of them.
      issued.push_back("tok-" + std::to_string(n) + "-b3JkZXJlZA");
      if (n < c.failures.size()) return c.failures[n];
      return AccessToken{issued.back(), seconds(3599)};
    };
    const MailOutcome outcome = sendEmailWithAttachment(cfg, "S", "2025-02-25", "2025-03-03", "Acme",
                                                        {{"r.csv", kCsvContentType, "a;b\r\n"}}, 1, {"Main"}, "P", {}, env);
    EXPECT_EQ(outcome.Sent, c.sent);
    // Comparing the vectors checks the number of waits, their lengths and their order together.
    EXPECT_EQ(slept, c.slept);
    EXPECT_EQ(issued.size(), c.fetches);
    // Stopped before the record is read, so no more lines can be added while they are counted.
    server.Stop();
    std::istringstream record(testing::readWholeFile(dir.file("record")));
    size_t connections = 0;
    // rfind with position 0 matches only at the start of the line; the resulting bool adds 1 or 0.
    for (std::string line; std::getline(record, line);) connections += line.rfind("CONN: ", 0) == 0;
    EXPECT_EQ(connections, c.connections);
    const std::vector<std::string> messages = log.messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), c.logPart), messages.end()) << log.text();
    EXPECT_NE(log.text().find("  [sendEmail] Requesting an OAuth 2.0 access token from "
                              "https://login.example/t/oauth2/v2.0/token for reports@example.test..."),
              std::string::npos);
    // Covers the rows where the server rejects the sign-in, whose reply goes into the log.
    for (const std::string& t : issued) EXPECT_EQ(log.text().find(t), std::string::npos) << t;
    EXPECT_EQ(log.text().find("the-client-secret"), std::string::npos);
    EXPECT_EQ(outcome.ConsoleLine, c.sent ? "📧 E-mail sent with attachment to: a@x" : "❌ Failed to send email to a@x.");
  }
}

}  // namespace
}  // namespace marvok
