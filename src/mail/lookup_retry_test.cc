// Name lookups of the mail host, the token endpoint and its proxy that fail: which are tried again on either
// system, and what the e-mail step does with each, with getaddrinfo replaced
// by a preloaded stand-in (testing/smtp/lookup_stand_in.cc) because no hosts
// file can make a name server fail to answer.
#include <netdb.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/lookup_retry.h"
#include "oauth/token_endpoint.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

// Calls lookupMayPass directly, with no network or child process. The resolver is part of each
// case because a code has a meaning only together with the system it came from: 11002 may pass
// under Windows but not under Posix.
TEST(LookupRetry, OnlyANameServerThatDidNotAnswerIsTriedAgain) {
  struct Case { const char* name; Resolver resolver; int code; bool mayPass; };
  const Case cases[] = {
      {"EAI_AGAIN", Resolver::Posix, EAI_AGAIN, true},
      {"EAI_NONAME", Resolver::Posix, EAI_NONAME, false},
      {"EAI_NODATA", Resolver::Posix, EAI_NODATA, false},
      {"EAI_FAIL", Resolver::Posix, EAI_FAIL, false},
      {"EAI_SYSTEM", Resolver::Posix, EAI_SYSTEM, false},
      {"EAI_MEMORY", Resolver::Posix, EAI_MEMORY, false},
      {"EAI_SERVICE", Resolver::Posix, EAI_SERVICE, false},
      // Winsock's numbers, as its headers give them.
      {"WSATRY_AGAIN", Resolver::Windows, 11002, true},
      {"WSAHOST_NOT_FOUND", Resolver::Windows, 11001, false},
      {"WSANO_RECOVERY", Resolver::Windows, 11003, false},
      {"WSANO_DATA", Resolver::Windows, 11004, false},
      {"WSA_NOT_ENOUGH_MEMORY", Resolver::Windows, 8, false},
      {"WSATYPE_NOT_FOUND", Resolver::Windows, 10109, false},
      // One system's code means nothing to the other.
      {"EAI_AGAIN from Winsock", Resolver::Windows, EAI_AGAIN, false},
      {"WSATRY_AGAIN from glibc", Resolver::Posix, 11002, false},
  };
  // The case name is streamed into the failure message, as the numbers alone would not tell which
  // row failed.
  for (const auto& c : cases) EXPECT_EQ(lookupMayPass(c.resolver, c.code), c.mayPass) << c.name;
}

// A final line break adds no empty entry and empty text gives no lines, so the size of the result
// is a line count: "a\nb\n" gives 2. The tests rely on this when counting log entries.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The e-mail step (testing/smtp/mail_step.cc) with the stand-in preloaded.
TEST(LookupRetry, MailStepTriesATemporaryLookupFailureAgainAndAMissingNameNever) {
  // This text and "Name or service not known" below are glibc's own messages for the two failures,
  // so the expected lines hold for that library.
  const std::string again = "Temporary failure in name resolution";
  // A template in two stages: {n} and {wait} are filled for each expected warning, {host} and
  // {port} by fill once the server's port is known.
  const std::string warning = "  [sendEmail] ⚠️ Attempt {n} of 3 failed: smtp: connect to {host}:{port}: lookup "
                              "{host}: " + again + "; trying again in {wait}.";
  struct Case {
    const char* name;
    const char* host;
    std::vector<std::string> env;  // besides LD_PRELOAD
    std::string out;               // the waits and the console line
    std::vector<std::string> warnings;  // "n wait" of each warning line
    std::string lastLine;          // the run log's last line; {host}, {port} replaced
    size_t connections;
  };
  // "STATE" in env stands for a variable whose path is known only once the case has its directory.
  // With it the lookup fails once and the second attempt gets through; without it every attempt
  // fails. Three attempts have two waits between them, hence 60 s and 300 s and two warnings,
  // while the third failure becomes the final error line. A missing name has no wait and no
  // warning at all.
  const Case cases[] = {
      {"the name server does not answer once", "localhost", {"MARVOK_LOOKUP_AGAIN=localhost", "STATE"},
       "waited 60 s\n📧 E-mail sent with attachment to: a@x\n", {"1 1 min"}, "✅ Email sent successfully to a@x.",
       1},
      {"the name server never answers", "localhost", {"MARVOK_LOOKUP_AGAIN=localhost"},
       "waited 60 s\nwaited 300 s\n❌ Failed to send email to a@x.\n", {"1 1 min", "2 5 min"},
       "  [sendEmail] ❌ SMTP Send Error: smtp: connect to {host}:{port}: lookup {host}: " + again, 0},
      {"a misspelt name", "mail.exampel.test", {"MARVOK_LOOKUP_NONAME=mail.exampel.test"},
       "❌ Failed to send email to a@x.\n", {},
       "  [sendEmail] ❌ SMTP Send Error: smtp: connect to {host}:{port}: lookup {host}: Name or service not known",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ServerProcess server;
    std::string error;
    // ASSERT ends the test here, since without a server every later check would fail for the wrong
    // reason. The port is read only after a successful start.
    ASSERT_TRUE(server.Start({testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--ext",
                              "AUTH PLAIN", "--record", dir.file("record"), "--capture-dir", dir.path()},
                             {}, &error))
        << error;
    const std::string port = std::to_string(server.port());
    // Searches again from the start until the key is gone, because {host} occurs twice in the
    // warning. This ends only because no value contains its own key.
    auto fill = [&](std::string text) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{host}", c.host}, {"{port}", port}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
      }
      return text;
    };
    std::string asan = "verify_asan_link_order=0";  // the stand-in is preloaded before a sanitizer's runtime
    // Options already set in the environment are kept and this one is added behind them, so a
    // sanitizer run keeps its own settings.
    if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + MARVOK_LOOKUP_STAND_IN, "ASAN_OPTIONS=" + asan};
    for (const std::string& e : c.env) env.push_back(e == "STATE" ? "MARVOK_LOOKUP_STATE=" + dir.file("state") : e);

    // The server runs in every case, also where the name cannot be found, so a count of zero
    // connections shows that the step never got there and not that nothing was listening.
    const testing::ProcessResult r =
        testing::runProcess({MARVOK_SMTP_MAIL_STEP, c.host, port, dir.file("marvok-log.txt")}, {"", env, ""});
    EXPECT_EQ(r.out, c.out) << r.err;
    std::vector<std::string> warnings, expected;
    std::string last;
    for (const std::string& line : linesOf(dir.read("marvok-log.txt"))) {
      // Cuts the log line's prefix at the first "] ", so the later one in "[sendEmail] " stays
      // part of the message. After the loop `last` holds the final line, whatever kind it is.
      last = line.substr(line.find("] ") + 2);
      if (last.find("⚠️") != std::string::npos) warnings.push_back(last);
    }
    // Unpacks the short form: "2 5 min" has the attempt in its first character and the wait from
    // index 2 on, giving "Attempt 2 of 3" and "trying again in 5 min". The lengths 3 and 6 are
    // those of "{n}" and "{wait}", and the attempt must stay a single digit.
    for (const std::string& w : c.warnings) {
      std::string text = warning;
      text.replace(text.find("{n}"), 3, w.substr(0, 1));
      text.replace(text.find("{wait}"), 6, w.substr(2));
      expected.push_back(fill(text));
    }
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(last, fill(c.lastLine));
    // Stopped before the record is read, so that no entry can be added while the connections are
    // counted.
    server.Stop();
    const std::string record = testing::readWholeFile(dir.file("record"));
    size_t connections = 0;
    // rfind with position 0 matches only at the start of the line, and the comparison adds 1 or 0
    // to the count.
    for (const std::string& line : linesOf(record)) connections += line.rfind("CONN: ", 0) == 0;
    EXPECT_EQ(connections, c.connections) << record;
  }
}


// The token endpoint's host, or its proxy's, under the same rule: libcurl
// alone would call both failures "Could not resolve host" and never try
// again. The mail server is at an address, so only the named host's lookup
// fails.
TEST(LookupRetry, TokenEndpointAndProxyLookupsFollowTheMailStepsRule) {
  const std::string again = "Temporary failure in name resolution";
  struct Case {
    const char* name;
    bool viaProxy;                 // https_proxy=http://localhost:PROXYPORT, the endpoint at 127.0.0.1
    std::vector<std::string> env;  // besides LD_PRELOAD
    std::string out;
    std::string warning;           // the one warning line; {url}, {proxy} replaced
    std::string lastLine;
    size_t proxied;                // CONNECTs the proxy saw
  };
  // The direct and the proxied pairs differ in the error text: a proxy failure names the endpoint
  // first and then the proxy whose name was looked up. A missing name has an empty warning,
  // meaning that none may be logged.
  const Case cases[] = {
      {"the endpoint's name server does not answer once", false, {"MARVOK_LOOKUP_AGAIN=localhost", "STATE"},
       "waited 60 s\n📧 E-mail sent with attachment to: a@x\n",
       "  [sendEmail] ⚠️ Attempt 1 of 3 failed getting the access token: token endpoint {url}: lookup localhost: " +
           again + "; trying again in 1 min.",
       "✅ Email sent successfully to a@x.", 0},
      {"the endpoint's name does not exist", false, {"MARVOK_LOOKUP_NONAME=localhost"},
       "❌ Failed to send email to a@x.\n", "",
       "  [sendEmail] ❌ Token Request Error: token endpoint {url}: lookup localhost: Name or service not known", 0},
      {"the proxy's name server does not answer once", true, {"MARVOK_LOOKUP_AGAIN=localhost", "STATE"},
       "waited 60 s\n📧 E-mail sent with attachment to: a@x\n",
       "  [sendEmail] ⚠️ Attempt 1 of 3 failed getting the access token: token endpoint {url}: proxy {proxy}: lookup "
       "localhost: " + again + "; trying again in 1 min.",
       "✅ Email sent successfully to a@x.", 1},
      {"the proxy's name does not exist", true, {"MARVOK_LOOKUP_NONAME=localhost"},
       "❌ Failed to send email to a@x.\n", "",
       "  [sendEmail] ❌ Token Request Error: token endpoint {url}: proxy {proxy}: lookup localhost: Name or service "
       "not known", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::oauth::TokenEndpoint endpoint;
    // Start returns the error text, so an empty string means the endpoint is up.
    ASSERT_EQ(endpoint.Start(dir.path()), "");
    testing::ServerProcess smtp, proxy;
    std::string error;
    ASSERT_TRUE(smtp.Start({testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--ext",
                            "AUTH XOAUTH2", "--capture-dir", dir.path()},
                           {}, &error))
        << error;
    // Started in the direct cases as well, where the expected count of 0 then shows that a running
    // proxy was not used.
    ASSERT_TRUE(proxy.Start({testing::kSystemPython, testing::oauth::oauthToolPath("connect_proxy.py"), "--log",
                             dir.file("proxy.log")},
                            {}, &error))
        << error;
    // Built after the start because the port is known only then; the same text serves for the
    // environment and for the expected messages.
    const std::string proxyAt = "localhost:" + std::to_string(proxy.port());
    const std::string url = "https://" + std::string(c.viaProxy ? "127.0.0.1" : "localhost") + ":" +
                            std::to_string(endpoint.port()) + "/" + testing::oauth::kTenant + "/oauth2/v2.0/token";
    auto fill = [&](std::string text) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{url}", url}, {"{proxy}", proxyAt}}) {
        for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
      }
      return text;
    };
    std::string asan = "verify_asan_link_order=0";
    if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
    std::vector<std::string> env = {std::string("LD_PRELOAD=") + MARVOK_LOOKUP_STAND_IN, "ASAN_OPTIONS=" + asan,
                                    "SSL_CERT_FILE=" + endpoint.caFile(), "SSL_CERT_DIR=" + dir.path(),
                                    "no_proxy=", "NO_PROXY=", "all_proxy=", "ALL_PROXY=", "HTTPS_PROXY=",
                                    std::string("https_proxy=") + (c.viaProxy ? "http://" + proxyAt : "")};
    for (const std::string& e : c.env) env.push_back(e == "STATE" ? "MARVOK_LOOKUP_STATE=" + dir.file("state") : e);

    // The mail server is given by address, so the replaced lookup of localhost can only hit the
    // token request.
    const testing::ProcessResult r =
        testing::runProcess({MARVOK_SMTP_MAIL_STEP, "127.0.0.1", std::to_string(smtp.port()),
                             dir.file("marvok-log.txt"), "--oauth2", url, testing::oauth::kClientId,
                             testing::oauth::kClientSecret},
                            {"", env, ""});
    EXPECT_EQ(r.out, c.out) << r.err;
    std::vector<std::string> warnings;
    std::string last;
    for (const std::string& line : linesOf(dir.read("marvok-log.txt"))) {
      last = line.substr(line.find("] ") + 2);
      if (last.find("⚠️") != std::string::npos) warnings.push_back(last);
    }
    // The whole list is compared, so a second warning fails the test just as a missing one does.
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{fill(c.warning)});
    EXPECT_EQ(last, fill(c.lastLine));
    smtp.Stop();
    proxy.Stop();
    // The log may not exist when no request reached the proxy; that counts as no lines instead of
    // a read error.
    const std::string proxied = testing::fileExists(dir.file("proxy.log")) ? dir.read("proxy.log") : "";
    EXPECT_EQ(linesOf(proxied).size(), c.proxied) << proxied;
    // The endpoint was asked exactly when a lookup succeeded.
    EXPECT_EQ(endpoint.Requests().size(), c.out.find("sent") != std::string::npos ? 1u : 0u);
  }
}

}  // namespace
}  // namespace marvok
