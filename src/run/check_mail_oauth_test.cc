// The --check mail line with OAuth 2.0 and for a relay: which step failed
// (token endpoint or mail server), the provider's code, and advice that
// names what to fix at Microsoft 365 or Google.
#include <gtest/gtest.h>

#include "run/check_steps.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

using std::chrono::seconds;

TEST(CheckMailOAuth, NamesTheStepTheCodeAndWhatToFix) {
  const TokenError invalidClient{"token endpoint https://login.example/t/oauth2/v2.0/token refused the token request: "
                                 "HTTP 400: invalid_client: AADSTS7000215: Invalid client secret provided.",
                                 false, seconds(0), "invalid_client"};
  const TokenError noDelegation{"token endpoint https://oauth2.example/token refused the token request: HTTP 401: "
                                "unauthorized_client: Client is unauthorized to retrieve access tokens using this "
                                "method, or client not authorized for any of the scopes requested.",
                                false, seconds(0), "unauthorized_client"};
  const TokenError proxyLogin{"token endpoint https://login.example/t/oauth2/v2.0/token: proxy proxy.corp:3128 "
                              "refused the credentials (HTTP 407 to CONNECT)",
                              false, seconds(0), ""};
  const TokenError noSuchHost{"token endpoint https://login.exampel/t/oauth2/v2.0/token: lookup login.exampel: Name "
                              "or service not known",
                              false, seconds(0), ""};
  struct Case {
    const char* name;
    OAuth2Grant grant;
    bool oauth;
    std::optional<TokenError> tokenError;
    std::vector<std::string> smtp;
    bool passed;
    std::string reasonPart, advicePart;
  };
  const Case cases[] = {
      {"Microsoft: wrong secret", OAuth2Grant::ClientSecret, true, invalidClient, {"--ext", "AUTH XOAUTH2"}, false,
       "token endpoint: token endpoint https://login.example/t/oauth2/v2.0/token refused the token request: HTTP 400: "
       "invalid_client: AADSTS7000215: Invalid client secret provided. [invalid_client]",
       "the client secret has not expired"},
      {"Google: no delegation", OAuth2Grant::ServiceAccount, true, noDelegation, {"--ext", "AUTH XOAUTH2"}, false,
       "[unauthorized_client]", "Domain-wide delegation) add the service account's client ID with the scope "
                                "https://mail.google.com/"},
      {"the proxy refuses its login", OAuth2Grant::ClientSecret, true, proxyLogin, {"--ext", "AUTH XOAUTH2"}, false,
       "refused the credentials (HTTP 407 to CONNECT)", "http://user:password@proxy:port"},
      {"a misspelt endpoint host", OAuth2Grant::ClientSecret, true, noSuchHost, {"--ext", "AUTH XOAUTH2"}, false,
       "lookup login.exampel: Name or service not known", "check smtp.oauth2.tokenurl"},
      {"Microsoft: token refused by Exchange", OAuth2Grant::Certificate, true, std::nullopt,
       {"--ext", "AUTH XOAUTH2", "--auth-reply", "535 5.7.3 Authentication unsuccessful"}, false,
       "mail server localhost:PORT: 535 5.7.3 Authentication unsuccessful", "SMTP.SendAsApp"},
      {"a server that echoes the token", OAuth2Grant::ClientSecret, true, std::nullopt,
       {"--ext", "AUTH XOAUTH2", "--auth-reply", "535 5.7.3 not accepted: a-token-for-the-check"}, false,
       "535 5.7.3 not accepted: (secret)", "SMTP.SendAsApp"},
      {"server without XOAUTH2", OAuth2Grant::ClientSecret, true, std::nullopt, {"--ext", "AUTH PLAIN"}, false,
       "it offers AUTH PLAIN", "smtp.office365.com"},
      {"signed in", OAuth2Grant::ClientSecret, true, std::nullopt, {"--ext", "AUTH XOAUTH2"}, true,
       "localhost:PORT: no STARTTLS offered (local server), XOAUTH2 sign-in of 'reports@example.test' with a fresh "
       "token accepted; no mail sent",
       ""},
      {"relay", OAuth2Grant::ClientSecret, false, std::nullopt, {"--ext", "8BITMIME"}, true,
       "localhost:PORT: no STARTTLS offered (local server), no sign-in (relay); no mail sent", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::vector<std::string> argv = {testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--record",
                                     dir.file("record")};
    argv.insert(argv.end(), c.smtp.begin(), c.smtp.end());
    testing::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(argv, {}, &error)) << error;
    Config cfg;
    cfg.SMTP.Host = "localhost";
    cfg.SMTP.Port = server.port();
    cfg.SMTP.SendFrom = cfg.SMTP.SendTo = "reports@example.test";
    if (c.oauth) {
      cfg.SMTP.User = "reports@example.test";
      cfg.SMTP.OAuth2.Enabled = true;
      cfg.SMTP.OAuth2.Grant = c.grant;
    }
    int fetches = 0;
    const TokenFetcher fetch = [&](const OAuth2Config&, const std::string&) -> TokenResult {
      ++fetches;
      if (c.tokenError) return *c.tokenError;
      return AccessToken{"a-token-for-the-check", seconds(3599)};
    };
    SmtpTimeouts limits;
    limits.Connect = limits.Reply = seconds(10);
    const CheckVerdict v = checkMailServer(cfg, limits, fetch);
    auto withPort = [&](std::string s) {
      if (const size_t at = s.find("PORT"); at != std::string::npos) s.replace(at, 4, std::to_string(server.port()));
      return s;
    };
    EXPECT_EQ(v.Passed, c.passed);
    EXPECT_NE(v.Reason.find(withPort(c.reasonPart)), std::string::npos) << v.Reason;
    EXPECT_NE(v.Advice.find(c.advicePart), std::string::npos) << v.Advice;
    EXPECT_EQ(fetches, c.oauth ? 1 : 0);
    EXPECT_EQ(v.Reason.find("a-token-for-the-check"), std::string::npos);
    server.Stop();
    // No token reached a server after a failed token request; no mail in any case.
    const std::string record = testing::readWholeFile(dir.file("record"));
    if (c.tokenError) {
      EXPECT_EQ(record.find("CONN: "), std::string::npos) << record;
    }
    EXPECT_EQ(record.find("MAIL FROM"), std::string::npos) << record;
  }
}

}  // namespace
}  // namespace marvok
