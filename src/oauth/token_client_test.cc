// The token client against the token endpoint stand-in: each grant as the
// providers document it, the errors they answer, and which failures are
// worth another attempt. No error text may carry the secret or the
// assertion that was sent.
#include "oauth/token_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "oauth/token_endpoint.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

namespace tep = testing::oauth;

// The endpoint's certificate is trusted through the test CA only.
class TokenClient : public ::testing::Test {
 protected:
  std::string start(const std::vector<std::string>& extra = {}) { return endpoint.StartTrusted(dir.path(), extra); }

  OAuth2Config secret(const std::string& value = tep::kClientSecret) const {
    return endpoint.clientSecretGrant(value);
  }
  OAuth2Config certificate(const std::string& file = "client.pem") const {
    OAuth2Config o = secret("");
    o.Grant = OAuth2Grant::Certificate;
    o.Certificate = endpoint.fixtureFile(file);
    return o;
  }
  OAuth2Config serviceAccount() const {
    OAuth2Config o;
    o.Enabled = true;
    o.Grant = OAuth2Grant::ServiceAccount;
    o.ServiceAccountKey = endpoint.fixtureFile("service-account.json");
    o.Scope = tep::kGoogleScope;
    return o;
  }

  // A new TokenEnv each time, with the real clock and random source, so that every assertion gets
  // its own times and jti.
  TokenResult fetch(const OAuth2Config& o) { return fetchAccessToken(o, tep::kMailbox, TokenEnv()); }

  // Every secret the requests so far carried: no piece of one may appear in
  // `text` (a cut text may hold the start of one only).
  void expectNoSecretIn(const std::string& text) {
    std::vector<std::string> secrets = {tep::kClientSecret};
    for (const std::string& line : endpoint.Requests()) {
      const nlohmann::json r = nlohmann::json::parse(line);
      for (const char* field : {"client_assertion", "assertion", "client_secret"}) {
        if (r["form"].contains(field)) secrets.push_back(r["form"][field].get<std::string>());
      }
    }
    for (const std::string& s : secrets) {
      for (size_t at = 0; at + 20 <= s.size(); at += 10) {
        EXPECT_EQ(text.find(s.substr(at, 20)), std::string::npos) << "part of " << s.substr(0, 12) << "...: " << text;
      }
    }
  }

  testing::TempDir dir;
  tep::TokenEndpoint endpoint;
};

TEST_F(TokenClient, EachGrantGetsAToken) {
  ASSERT_EQ(start(), "");
  const std::string microsoft = std::string("/") + tep::kTenant + "/oauth2/v2.0/token";
  struct Case { const char* name; OAuth2Config config; std::string path; };
  const Case cases[] = {
      {"client secret", secret(), microsoft},
      {"certificate assertion", certificate(), microsoft},
      {"service account key file, its token_uri", serviceAccount(), "/token"},
  };
  // Counts fetches. Comparing it with the log's length after each one shows that a fetch sends
  // exactly one request.
  size_t requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TokenResult t = fetch(c.config);
    ASSERT_TRUE(t.ok()) << t.error().Message;
    EXPECT_FALSE(t.value().Value.empty());
    EXPECT_EQ(t.value().ExpiresIn, std::chrono::seconds(3599));
    const std::vector<std::string> log = endpoint.Requests();
    ASSERT_EQ(log.size(), ++requests);
    const nlohmann::json r = nlohmann::json::parse(log.back());
    EXPECT_EQ(r["path"], c.path);
    EXPECT_EQ(r["status"], 200);
    // rfind from position 0 is a prefix test, so a charset parameter after the type is allowed.
    EXPECT_EQ(r["content_type"].get<std::string>().rfind("application/x-www-form-urlencoded", 0), 0u);
  }
  // The service account acted for the configured mailbox.
  const nlohmann::json google = nlohmann::json::parse(endpoint.Requests().back());
  // Relies on the service account being the last case, which makes its request the newest in the
  // log. "form" holds the fields as sent, while "assertion" holds the decoded token.
  EXPECT_EQ(google["assertion"]["claims"]["sub"], tep::kMailbox);
  EXPECT_EQ(google["assertion"]["header"]["kid"].get<std::string>().size(), 40u);
  // A fresh assertion each time: the endpoint refuses a jti it has seen.
  ASSERT_TRUE(fetch(certificate()).ok());
}

// A configured tokenurl wins over the key file's token_uri, for the request
// and for the assertion's audience alike.
TEST_F(TokenClient, AConfiguredTokenUrlOverridesTheKeyFilesTokenUri) {
  ASSERT_EQ(start(), "");
  nlohmann::json key = nlohmann::json::parse(dir.read("oauth/service-account.json"));
  key["token_uri"] = "https://127.0.0.1:1/token";  // nothing listens there
  dir.write("elsewhere.json", key.dump());
  OAuth2Config o = serviceAccount();
  o.ServiceAccountKey = dir.file("elsewhere.json");
  o.TokenURL = endpoint.googleTokenUrl();
  EXPECT_EQ(tokenEndpoint(o), endpoint.googleTokenUrl());
  TokenResult t = fetch(o);
  ASSERT_TRUE(t.ok()) << t.error().Message;
  ASSERT_EQ(endpoint.Requests().size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(endpoint.Requests().back())["assertion"]["claims"]["aud"], endpoint.googleTokenUrl());
  // Without it, the key file's address is the one asked.
  o.TokenURL.clear();
  EXPECT_EQ(tokenEndpoint(o), "https://127.0.0.1:1/token");
  TokenResult direct = fetch(o);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error().Message.rfind("token endpoint https://127.0.0.1:1/token: ", 0), 0u) << direct.error().Message;
  EXPECT_EQ(endpoint.Requests().size(), 1u);
}

// An endpoint that echoes what it was sent, in several encodings: the
// client secret, the certificate's assertion and the service account's
// assertion stay out of the error text all the same.
TEST_F(TokenClient, EchoedSecretsAndAssertionsAreScrubbedInEveryForm) {
  ASSERT_EQ(start({"--echo-secrets"}), "");
  for (const OAuth2Config& o : {secret(), certificate(), serviceAccount()}) {
    SCOPED_TRACE(static_cast<int>(o.Grant));
    TokenResult t = fetch(o);
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().Message.find("you sent (secret)"), std::string::npos) << t.error().Message;
    expectNoSecretIn(t.error().Message);
  }
  EXPECT_EQ(endpoint.Requests().size(), 3u);
}

// Each case changes one thing in an otherwise accepted request (secret, certificate, scope or
// tenant), so the expected code shows which of them was refused.
TEST_F(TokenClient, RefusalsNameTheProvidersCodeAndAreNotRetried) {
  ASSERT_EQ(start(), "");
  OAuth2Config wrongScope = secret();
  wrongScope.Scope = "https://graph.microsoft.com/.default";
  OAuth2Config otherTenant = secret();
  otherTenant.TokenURL = endpoint.baseUrl() + "/other-tenant/oauth2/v2.0/token";
  struct Case { const char* name; OAuth2Config config; const char* code; const char* text; };
  const Case cases[] = {
      {"wrong secret", secret("Qv8~wrong.secret-Value_0123456789abcdEFGH"), "invalid_client",
       "HTTP 400: invalid_client: AADSTS7000215: Invalid client secret provided."},
      {"certificate not registered", certificate("other-client.pem"), "invalid_client", "AADSTS700027"},
      {"scope", wrongScope, "invalid_scope", "HTTP 400: invalid_scope: AADSTS70011"},
      {"tenant", otherTenant, "invalid_request", "AADSTS90002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TokenResult t = fetch(c.config);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().Code, c.code);
    EXPECT_FALSE(t.error().MayPass);
    const std::string& m = t.error().Message;
    // The message has to open with the address the request went to, which for the tenant case is
    // the altered one.
    EXPECT_EQ(m.rfind("token endpoint " + c.config.TokenURL + " refused the token request: ", 0), 0u) << m;
    EXPECT_NE(m.find(c.text), std::string::npos) << m;
    // Only the first line of error_description: no trace or correlation IDs.
    EXPECT_EQ(m.find("Trace ID"), std::string::npos) << m;
    // Catches anything kept from the later lines of the description, whatever its wording.
    EXPECT_EQ(m.find('\n'), std::string::npos) << m;
    expectNoSecretIn(m);
  }
}

// fetchAccessToken never repeats a request itself, so each fetch here plays the caller's next
// attempt. The three faults are used up in the order given, one request each, and the fourth
// request is answered normally.
TEST_F(TokenClient, FaultsThatMayPassAreRetriedWithTheServersWait) {
  ASSERT_EQ(start({"--fail", "429", "1", "--fail", "503", "1", "--fail", "close", "1", "--retry-after", "120"}), "");
  TokenResult first = fetch(secret());
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().MayPass);
  // The wait comes from the --retry-after value given to start().
  EXPECT_EQ(first.error().RetryAfter, std::chrono::seconds(120));
  EXPECT_NE(first.error().Message.find("HTTP 429: temporarily_unavailable"), std::string::npos) << first.error().Message;
  TokenResult second = fetch(secret());
  ASSERT_FALSE(second.ok());
  EXPECT_TRUE(second.error().MayPass);
  EXPECT_NE(second.error().Message.find("HTTP 503"), std::string::npos) << second.error().Message;
  // The "close" fault offers no HTTP status to judge by, so MayPass has to come from
  // httpsPostForm. The certificate grant is used here so that the message is also checked against
  // an assertion.
  TokenResult third = fetch(certificate());
  ASSERT_FALSE(third.ok());
  EXPECT_TRUE(third.error().MayPass) << third.error().Message;
  TokenResult fourth = fetch(certificate());
  ASSERT_TRUE(fourth.ok()) << fourth.error().Message;
  for (const TokenResult* r : {&first, &second, &third}) expectNoSecretIn(r->error().Message);
}

// Three failures at different depths: no connection, a connection whose certificate can't be
// verified, and a key file that stops the client before it sends anything. Only the first may pass
// by itself.
TEST_F(TokenClient, LocalProblemsAreNotRetriedAndNetworkOnesAre) {
  ASSERT_EQ(start(), "");
  OAuth2Config refused = secret();
  refused.TokenURL = "https://127.0.0.1:1/t/oauth2/v2.0/token";  // nothing listens on port 1
  TokenResult r = fetch(refused);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().MayPass) << r.error().Message;

  testing::TempDir other;
  // Overrides the file start() set, for the rest of this test. The path names no existing file, so
  // the endpoint's certificate can't be verified; waiting doesn't change that, hence no retry.
  testing::ScopedEnv untrusted("SSL_CERT_FILE", (other.path() + "/none.pem").c_str());
  TokenResult notTrusted = fetch(secret());
  ASSERT_FALSE(notTrusted.ok());
  EXPECT_FALSE(notTrusted.error().MayPass);
  EXPECT_NE(notTrusted.error().Message.find("certificate"), std::string::npos) << notTrusted.error().Message;

  OAuth2Config badKey = serviceAccount();
  badKey.ServiceAccountKey = endpoint.fixtureFile("client.pem");  // not JSON
  TokenResult k = fetch(badKey);
  ASSERT_FALSE(k.ok());
  EXPECT_FALSE(k.error().MayPass);
  // Compared whole: there is no "token endpoint" prefix, because buildRequest failed before a
  // request existed.
  EXPECT_EQ(k.error().Message, "service account key file '" + badKey.ServiceAccountKey + "': is not a JSON object");
}

}  // namespace
}  // namespace marvok
