// The token request's guards, each against the stand-in endpoint (or a
// listener of the test's own): the secret goes only to a server whose
// certificate is trusted and carries the URL's name, only over https, never
// again to where a redirect points; an endpoint's reply, however hostile,
// reaches the log cut, printable and without the secret in any form; and a
// proxy that refuses the credentials is not asked again.
#include "oauth/https_post.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <nlohmann/json.hpp>

#include "oauth/base64url.h"
#include "oauth/token_client.h"
#include "oauth/token_endpoint.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

namespace tep = testing::oauth;

// A TCP listener that never accepts: whether anything connected to it is
// seen in its queue.
class Listener {
 public:
  // Binding to port 0 lets the kernel pick a free port, which getsockname then reads back. If a
  // step fails, port_ stays 0, so a test has to check port() before it relies on the listener.
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~Listener() { ::close(fd_); }
  int port() const { return port_; }
  // The kernel completes a connection and queues it without an accept, and a queued connection
  // makes the listening socket readable. The zero timeout only looks at the present state, so call
  // this after the request has ended.
  bool connectedTo() const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Each test first calls start() and asserts that it returns "", then sends token requests through
// fetch(). Members are destroyed in reverse order, so the endpoint goes before the directory it
// was started in.
class HttpsPost : public ::testing::Test {
 protected:
  void SetUp() override {
    // httpsPostForm takes its route from the environment, so a proxy set on the developer's
    // machine would stand between the test and its endpoint. Keeping the overrides in a member
    // makes them last for the whole test.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      proxyEnv.emplace_back(std::make_unique<testing::ScopedEnv>(name, nullptr));
    }
  }

  std::string start(const std::vector<std::string>& extra = {}) { return endpoint.StartTrusted(dir.path(), extra); }

  OAuth2Config secret() const { return endpoint.clientSecretGrant(); }

  TokenResult fetch(const OAuth2Config& o) {
    TokenEnv env;
    // Far below the defaults of 30 and 60 seconds, so that an endpoint that hangs fails the test
    // soon.
    env.Limits.Connect = env.Limits.Total = std::chrono::seconds(5);
    return fetchAccessToken(o, tep::kMailbox, env);
  }

  // A file for --reply.
  std::string replyFile(const std::string& body) {
    // The counter gives each reply a file of its own (reply-1.json, reply-2.json), so a later case
    // does not overwrite an earlier one's.
    const std::string path = dir.file("reply-" + std::to_string(++replies) + ".json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is handed out.
    std::ofstream(path, std::ios::binary) << body;
    return path;
  }

  testing::TempDir dir;
  tep::TokenEndpoint endpoint;
  std::vector<std::unique_ptr<testing::ScopedEnv>> proxyEnv;
  int replies = 0;
};

// Every form the secret may come back in: none may be in `text`.
void expectNoSecretIn(const std::string& text, const std::string& secret) {
  EXPECT_EQ(text.find(secret), std::string::npos) << text;
  // formEncode yields "s=" and the encoded value; substr(2) drops the "s=".
  const std::string encoded = formEncode({{"s", secret}}).substr(2);
  EXPECT_EQ(text.find(encoded), std::string::npos) << text;
  std::string lower = encoded;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Percent-encoding may use either case for its hex digits (%2B or %2b), so every position is
  // compared in lower case. Adding to i, rather than subtracting from text.size(), keeps the
  // unsigned arithmetic right when text is shorter than the secret.
  for (size_t i = 0; i + lower.size() <= text.size(); ++i) {
    std::string piece = text.substr(i, lower.size());
    for (char& c : piece) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(piece, lower) << "percent-encoded secret in " << text;
  }
  // Base64 works on groups of three bytes, so the secret encodes in three ways, depending on
  // whether 0, 1 or 2 bytes precede it in its group. A secret of 42 bytes gives 56, 58 and 59
  // characters, and cores of 48, 50 and 51. The secret needs at least seven bytes: with six the
  // first core would be empty, and an empty string is found in any text.
  for (const std::string& shifted : {secret, "x" + secret, "xy" + secret}) {
    std::string b64 = encodeBase64Url(shifted);
    // The middle of the encoding that only the secret decides.
    const std::string core = b64.substr(4, b64.size() - 8);
    EXPECT_EQ(text.find(core), std::string::npos) << text;
    for (char& c : b64) c = c == '-' ? '+' : c == '_' ? '/' : c;
    EXPECT_EQ(text.find(b64.substr(4, b64.size() - 8)), std::string::npos) << text;
  }
}

TEST_F(HttpsPost, TheSecretGoesOnlyToAVerifiedHostOfTheUrlsName) {
  // A certificate the test CA signed for mail.example.test only, at localhost.
  ASSERT_EQ(start(), "");
  testing::TempDir untrustedDir;
  struct Case { const char* name; std::vector<std::string> server; bool trusted; const char* text; };
  const Case cases[] = {
      {"a certificate for another name", {"--tls-cert", endpoint.certFile("other.pem"), "--tls-key",
                                          endpoint.certFile("other.key")}, true, "server certificate not trusted"},
      {"a certificate of a CA not trusted", {}, false, "server certificate not trusted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tep::TokenEndpoint other;
    ASSERT_EQ(other.Start(dir.path(), c.server), "");
    // The optional limits the override to this one iteration and to the untrusted case. The path
    // names a file the test never creates, so the test CA cannot be loaded from it.
    std::optional<testing::ScopedEnv> distrust;
    if (!c.trusted) distrust.emplace("SSL_CERT_FILE", untrustedDir.file("none.pem").c_str());
    OAuth2Config o = secret();
    o.TokenURL = "https://localhost:" + std::to_string(other.port()) + "/" + tep::kTenant + "/oauth2/v2.0/token";
    TokenResult t = fetch(o);
    ASSERT_FALSE(t.ok());
    EXPECT_NE(t.error().Message.find(c.text), std::string::npos) << t.error().Message;
    // A failed verification is not among the codes mayPassCode accepts, so a retry is not
    // suggested.
    EXPECT_FALSE(t.error().MayPass);
    // No request reached the endpoint: the secret was never sent.
    EXPECT_TRUE(other.Requests().empty());
  }
}

// Two listeners serve as tripwires, one where the redirect points and one at a plain http address;
// a connection to either would show in its queue.
TEST_F(HttpsPost, ARedirectIsNotFollowedAndPlainHttpIsNeverSpoken) {
  Listener elsewhere;
  ASSERT_NE(elsewhere.port(), 0);
  const std::string there = "https://127.0.0.1:" + std::to_string(elsewhere.port()) + "/token";
  ASSERT_EQ(start({"--redirect", there}), "");
  TokenResult t = fetch(secret());
  ASSERT_FALSE(t.ok());
  // A 307 asks the client to repeat the POST, body included, so following it would hand the client
  // secret to the new address. With redirects off, it is reported like any other refusal.
  EXPECT_EQ(t.error().Message, "token endpoint " + secret().TokenURL +
                                   " refused the token request: HTTP 307: no error given");
  EXPECT_FALSE(elsewhere.connectedTo()) << "the redirect was followed";

  // Below the token client's own check of the address: libcurl itself speaks https only.
  Listener plain;
  // Starts as true so that the check below proves httpsPostForm cleared it.
  bool mayPass = true;
  HttpsLimits limits;
  limits.Connect = limits.Total = std::chrono::seconds(5);
  Result<HttpsReply> r = httpsPostForm("http://127.0.0.1:" + std::to_string(plain.port()) + "/token",
                                       formEncode({{"client_secret", tep::kClientSecret}}), limits, &mayPass);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(mayPass);
  EXPECT_FALSE(plain.connectedTo()) << "an http:// address was connected to";
}

TEST_F(HttpsPost, AHostileEndpointsWordsReachTheLogCutPrintableAndWithoutTheSecret) {
  ASSERT_EQ(start(), "");
  // A secret with characters that percent-encoding and base64 change.
  const std::string secretText = "Qv8+tEsT/secret=Value&0123456789 abcd~EFGH";
  std::string lowerHex = formEncode({{"s", secretText}}).substr(2);
  // Lowers only the two hex digits after each percent sign, as in %2B to %2b; the letters of the
  // secret itself keep their case.
  for (size_t at = lowerHex.find('%'); at != std::string::npos; at = lowerHex.find('%', at + 1)) {
    lowerHex[at + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerHex[at + 1])));
    lowerHex[at + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerHex[at + 2])));
  }
  std::string echoed = "plain " + secretText + " encoded " + formEncode({{"s", secretText}}).substr(2) + " lower " +
                       lowerHex;
  // Prefixes of 0, 1 and 2 bytes produce the three alignments that expectNoSecretIn looks for.
  for (const std::string& shift : {"", "a", "ab"}) {
    std::string b = encodeBase64Url(shift + secretText);
    echoed += " base64url " + b;
    for (char& c : b) c = c == '-' ? '+' : c == '_' ? '/' : c;
    echoed += " base64 " + b + "==";
  }
  struct Case { const char* name; std::string error; std::string description; };
  // The 900 KB description stays below kMaxReplyBytes (1024 KiB), so it is read whole and tests
  // the cutting of text, not the size limit. In the case at the cut, 290 filler bytes leave 10 of
  // the 300 in kMaxEndpointText, so the 42-byte secret lies across that limit.
  const Case cases[] = {
      {"escape sequences, NUL and C1 controls", "invalid_client\x1b[31m",
       std::string("AADSTS7000215: bad\x1b]0;title\x07 \x00 end \xc2\x9b" "2J", 33)},
      {"900 KB of description", "invalid_client", std::string(900 * 1024, 'A')},
      {"the secret echoed in every form", "invalid_client", echoed},
      {"the secret at the cut", "invalid_client", std::string(290, 'x') + secretText},
      {"the secret as the error code", secretText, "AADSTS7000215"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // dump() writes control characters as JSON escapes and throws on invalid UTF-8, so the texts
    // of the cases have to be valid UTF-8.
    const nlohmann::json body = {{"error", c.error}, {"error_description", c.description}};
    tep::TokenEndpoint hostile;
    ASSERT_EQ(hostile.Start(dir.path(), {"--reply", "400", replyFile(body.dump())}), "");
    OAuth2Config o = secret();
    // The client has to hold the very secret that the replies echo; the endpoint's answer is
    // fixed, so it need not know this one.
    o.ClientSecret = secretText;
    o.TokenURL = hostile.microsoftTokenUrl();
    TokenResult t = fetch(o);
    ASSERT_FALSE(t.ok());
    const std::string& m = t.error().Message;
    EXPECT_LT(m.size(), 600u) << m.size();
    EXPECT_LE(t.error().Code.size(), 70u);
    for (const std::string& text : {m, t.error().Code}) {
      // The unsigned type matters: as signed char, bytes from 0x80 up would be negative and count
      // as controls.
      for (unsigned char ch : text) {
        EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "control " << int(ch) << " in " << text;
      }
      EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
      expectNoSecretIn(text, secretText);
    }
  }
}

TEST_F(HttpsPost, OnlyAUsableTokenIsATokenAndItsLifetimeIsLoggedOnlyWhenPlausible) {
  ASSERT_EQ(start(), "");
  const std::string noToken = ": the reply (HTTP 200) holds no usable access_token (missing, empty or not a text)";
  struct Case { const char* name; std::string body; std::string error; long expires; };
  // An implausible lifetime does not spoil the token: it is accepted and ExpiresIn is 0. The limit
  // is one day inclusive, so 86400 is kept and 86401 becomes 0. The 3 MiB body makes onBody end
  // the transfer, and httpsPostForm checks that flag before libcurl's own error, hence the "too
  // large" text.
  const Case cases[] = {
      {"no access_token", R"({"token_type":"Bearer","expires_in":3599})", noToken, 0},
      {"an empty one", R"({"access_token":"","expires_in":3599})", noToken, 0},
      {"a number", R"({"access_token":12345678,"expires_in":3599})", noToken, 0},
      {"a control character in it", R"({"access_token":"abc\u0001def"})", noToken, 0},
      {"not JSON", "<html>gateway</html>", noToken, 0},
      {"larger than the cap", std::string(3 * 1024 * 1024, ' '), ": the reply is too large (more than 1024 KiB)", 0},
      {"a good token", R"({"access_token":"eyJ0.abc.def","expires_in":3599})", "", 3599},
      {"expires_in as digits", R"({"access_token":"eyJ0.abc.def","expires_in":"3600"})", "", 3600},
      {"expires_in negative", R"({"access_token":"eyJ0.abc.def","expires_in":-100})", "", 0},
      {"expires_in huge", R"({"access_token":"eyJ0.abc.def","expires_in":9223372036854775807})", "", 0},
      {"expires_in beyond 64 bits", R"({"access_token":"eyJ0.abc.def","expires_in":18446744073709551615})", "", 0},
      {"expires_in over a day", R"({"access_token":"eyJ0.abc.def","expires_in":"86401"})", "", 0},
      {"expires_in a day", R"({"access_token":"eyJ0.abc.def","expires_in":86400})", "", 86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tep::TokenEndpoint odd;
    // Status 200 throughout, so a failure can only come from the body.
    ASSERT_EQ(odd.Start(dir.path(), {"--reply", "200", replyFile(c.body)}), "");
    OAuth2Config o = secret();
    o.TokenURL = odd.microsoftTokenUrl();
    TokenResult t = fetch(o);
    if (c.error.empty()) {
      ASSERT_TRUE(t.ok()) << t.error().Message;
      EXPECT_EQ(t.value().Value, "eyJ0.abc.def");
      EXPECT_EQ(t.value().ExpiresIn.count(), c.expires);
    } else {
      ASSERT_FALSE(t.ok());
      EXPECT_EQ(t.error().Message, "token endpoint " + o.TokenURL + c.error);
      EXPECT_FALSE(t.error().MayPass);
    }
  }
}

TEST_F(HttpsPost, AProxyThatRefusesTheCredentialsIsNotAskedAgain) {
  ASSERT_EQ(start(), "");
  testing::ServerProcess proxy;  // connect_proxy.py exits 0 on SIGTERM; checked below
  std::string error;
  ASSERT_TRUE(proxy.Start({tep::kPython, tep::oauthToolPath("connect_proxy.py"), "--credentials", "relay:Pr0xy-pw",
                           "--log", dir.file("proxy.log")},
                          {}, &error))
      << error;
  const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
  {
    testing::ScopedEnv viaProxy("https_proxy", ("http://relay:Wr0ng-pw@" + at).c_str());
    TokenResult t = fetch(secret());
    ASSERT_FALSE(t.ok());
    // The message is built from the proxy's host and port, not from the setting, which holds the
    // user and password.
    EXPECT_EQ(t.error().Message, "token endpoint " + secret().TokenURL + ": proxy " + at +
                                     " refused the credentials (HTTP 407 to CONNECT)");
    EXPECT_FALSE(t.error().MayPass);
    EXPECT_EQ(t.error().Message.find("Wr0ng-pw"), std::string::npos);
  }
  {
    testing::ScopedEnv viaProxy("https_proxy", ("http://relay:Pr0xy-pw@" + at).c_str());
    TokenResult t = fetch(secret());
    ASSERT_TRUE(t.ok()) << t.error().Message;
  }
  // Stopping the proxy before reading its log also confirms that it ended in good order.
  EXPECT_EQ(proxy.Stop(), 0);
  const std::string target = "127.0.0.1:" + std::to_string(endpoint.port());
  // One line for each fetch: a second attempt after the 407 would add a line. The target is the
  // token URL's own host and port, since with a proxy httpsPostForm looks up only the proxy's
  // name.
  EXPECT_EQ(dir.read("proxy.log"),
            "CONNECT " + target + " 407\nCONNECT " + target + " 200\n");
}

}  // namespace
}  // namespace marvok
