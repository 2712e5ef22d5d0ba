// AUTH XOAUTH2 with real tokens: the SMTP test server checks each one by
// introspection at the token endpoint stand-in that issued it, and refuses
// as Exchange Online (535 at once) or as Gmail (334 with a JSON error, then
// 535 after the client's empty line).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mail/smtp_client.h"
#include "oauth/token_client.h"
#include "oauth/token_endpoint.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

namespace tep = testing::oauth;
using Commands = std::vector<std::string>;
using testing::commandsIn;

// One endpoint issues one token, and each case submits one message with it, or with a forged copy,
// to a server process of its own. The outcome is compared from both sides: the client's error
// text, and the commands and verdict the server recorded.
TEST(SmtpXoauth2, TokensAreAcceptedOrRefusedAsTheProvidersDo) {
  testing::TempDir dir;
  tep::TokenEndpoint endpoint;
  ASSERT_EQ(endpoint.StartTrusted(dir.path()), "");
  TokenResult token = fetchAccessToken(endpoint.clientSecretGrant(), tep::kMailbox, TokenEnv());
  ASSERT_TRUE(token.ok()) << token.error().Message;
  const std::string valid = token.value().Value;
  // Only the last four characters are replaced, so the forgery keeps the real token's length and
  // beginning and still looks like a token to the client.
  const std::string forged = valid.substr(0, valid.size() - 4) + "AAAA";

  const Commands delivered = {"EHLO localhost", "AUTH XOAUTH2 <redacted>", "MAIL FROM:<reports@example.test>",
                              "RCPT TO:<a@x>", "DATA", "QUIT"};
  struct Case { const char* name; const char* refusal; std::string token; std::string user; const char* error;
                const char* verdict; Commands commands; };
  // A refused login ends the expected commands after AUTH, with no MAIL or QUIT. The Gmail case
  // has one more entry, "", for the empty line with which the client answers the 334.
  const Case cases[] = {
      {"valid token", "microsoft", valid, tep::kMailbox, "", "accepted", delivered},
      {"forged token, Exchange Online", "microsoft", forged, tep::kMailbox,
       "535 5.7.3 Authentication unsuccessful [AM0PR10CA0001.EURPRD10.PROD.OUTLOOK.COM]", "refused",
       {"EHLO localhost", "AUTH XOAUTH2 <redacted>"}},
      {"token for another mailbox, Exchange Online", "microsoft", valid, "other@example.test",
       "535 5.7.3 Authentication unsuccessful [AM0PR10CA0001.EURPRD10.PROD.OUTLOOK.COM]", "refused",
       {"EHLO localhost", "AUTH XOAUTH2 <redacted>"}},
      {"forged token, Gmail", "google", forged, tep::kMailbox,
       "535 5.7.8 Username and Password not accepted. For more information, go to 5.7.8  "
       "https://support.google.com/mail/?p=BadCredentials t3sT0123456789 - gsmtp (XOAUTH2 error status 400)",
       "refused", {"EHLO localhost", "AUTH XOAUTH2 <redacted>", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir run;
    testing::ServerProcess server;
    std::string error;
    // The server asks the endpoint that issued the token, so that endpoint has to keep running
    // through all the cases; its CA file goes along for the HTTPS connection.
    ASSERT_TRUE(server.Start({testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--record",
                              run.file("record"), "--capture-dir", run.path(), "--ext", "AUTH PLAIN XOAUTH2",
                              "--xoauth2-introspect", endpoint.introspectionUrl(), "--xoauth2-ca", endpoint.caFile(),
                              "--xoauth2-refusal", c.refusal},
                             {}, &error))
        << error;
    SmtpSubmission s;
    s.Host = "localhost";
    s.Port = server.port();
    s.User = c.user;
    s.BearerToken = c.token;
    s.OAuth2 = true;
    // The sender is the same in each case and only the login name varies, so the case of another
    // mailbox turns on the pairing of token and user.
    s.From = tep::kMailbox;
    s.Recipients = {"a@x"};
    s.Message = "Subject: t\r\n\r\nbody\r\n";
    SmtpTimeouts limits;
    limits.Connect = limits.Reply = limits.DataEnd = std::chrono::seconds(20);
    SmtpStatus st = submitMail(s, limits);
    EXPECT_EQ(st.ok() ? "" : st.error().Message, c.error);
    if (!st.ok()) {
      EXPECT_EQ(retryFor(st.error()), SmtpRetry::No);  // a 535 to XOAUTH2 is final
    }
    // Stopped first, so that the record is no longer being written when it is read.
    server.Stop();
    const std::string record = testing::readWholeFile(run.file("record"));
    EXPECT_EQ(commandsIn(record), c.commands);
    EXPECT_NE(record.find("XOAUTH2: user=" + c.user + " " + c.verdict), std::string::npos) << record;
    if (!st.ok()) {
      // The second search catches the decoded XOAUTH2 string, in which "auth=Bearer" precedes the
      // token, even if the token itself were cut.
      EXPECT_EQ(st.error().Message.find(c.token), std::string::npos);
      EXPECT_EQ(st.error().Message.find("auth=Bearer"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace marvok
