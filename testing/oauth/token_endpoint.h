// The OAuth token endpoint stand-in (token_endpoint.py) for a gtest: the test
// CA's certificates, the client credentials of make_oauth_fixtures.sh
// registered under the names below, and the URLs to configure. Header-only;
// the process is stopped by the destructor, and one that does not exit with
// status 0 fails the test.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/scoped_env.h"

namespace marvok::testing::oauth {

inline constexpr const char* kPython = "/usr/bin/python3";  // Debian's, with python3-cryptography
inline constexpr const char* kTenant = "marvok-test-tenant";
inline constexpr const char* kMailbox = "reports@example.test";
// The application registered with both kClientSecret and the certificate of client.pem.
inline constexpr const char* kClientId = "3f0c6a5e-1b2d-4c8e-9a7f-5d6e4b3c2a10";
inline constexpr const char* kClientSecret = "Qv8~tEsT.secret-Value_0123456789abcdEFGH";
// What service-account.json names.
inline constexpr const char* kServiceAccountEmail = "marvok-report@marvok-test.iam.gserviceaccount.com";
inline constexpr const char* kServiceAccountClientId = "104872365019283746501";
inline constexpr const char* kMicrosoftScope = "https://outlook.office365.com/.default";
inline constexpr const char* kGoogleScope = "https://mail.google.com/";

inline std::string oauthToolPath(const std::string& name) {
  return std::string(MARVOK_SOURCE_DIR) + "/testing/oauth/" + name;
}

// Runs a set-up script; returns an error text, empty on success.
inline std::string runFixtureScript(const std::vector<std::string>& argv) {
  ProcessResult r = runProcess(argv, {});
  if (r.exitCode != 0) return argv[1] + " failed: " + r.err;
  return "";
}

class TokenEndpoint {
 public:
  // Starts the stand-in with its files under `dir` (a folder the test owns):
  // dir/certs (the test CA and server certificates, made unless
  // dir/certs/ca.pem exists, so a test may share them with its SMTP server),
  // dir/oauth (the client credentials) and dir/token-requests.jsonl (the
  // request log). `extra` adds options (faults, other registrations; see
  // README.md). Returns "" or why it did not start. service-account.json's
  // token_uri is this stand-in's Google URL once it runs.
  std::string Start(const std::string& dir, const std::vector<std::string>& extra = {}) {
    dir_ = dir;
    struct stat st;
    if (stat(certFile("ca.pem").c_str(), &st) != 0) {
      std::string e = runFixtureScript({"/bin/sh", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/make_test_certs.sh",
                                        dir + "/certs"});
      if (!e.empty()) return e;
    }
    std::string e = runFixtureScript({"/bin/sh", oauthToolPath("make_oauth_fixtures.sh"), dir + "/oauth"});
    if (!e.empty()) return e;
    std::vector<std::string> argv = {kPython, oauthToolPath("token_endpoint.py"),
                                     "--tls-cert", certFile("server.pem"), "--tls-key", certFile("server.key"),
                                     "--tenant", kTenant, "--mailbox", kMailbox,
                                     "--client-secret", kClientId, kClientSecret,
                                     "--client-cert", kClientId, fixtureFile("client-cert.pem"),
                                     "--service-account", fixtureFile("service-account.json"),
                                     "--request-log", requestLogPath()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string error;
    if (!proc_.Start(argv, {}, &error)) return error.empty() ? "the token endpoint did not start" : error;
    return runFixtureScript({"/bin/sh", oauthToolPath("make_oauth_fixtures.sh"), dir + "/oauth", googleTokenUrl()});
  }

  // Start, and this process trusts the test CA (SSL_CERT_FILE and
  // SSL_CERT_DIR) while the stand-in lives.
  std::string StartTrusted(const std::string& dir, const std::vector<std::string>& extra = {}) {
    std::string e = Start(dir, extra);
    if (!e.empty()) return e;
    trustFile_.emplace("SSL_CERT_FILE", caFile().c_str());
    trustDir_.emplace("SSL_CERT_DIR", dir.c_str());
    return "";
  }

  // The client-secret grant registered here (Microsoft's form), with `secret`
  // as the application's secret.
  OAuth2Config clientSecretGrant(const std::string& secret = kClientSecret) const {
    OAuth2Config o;
    o.Enabled = true;
    o.Grant = OAuth2Grant::ClientSecret;
    o.TokenURL = microsoftTokenUrl();
    o.ClientID = kClientId;
    o.ClientSecret = secret;
    o.Scope = kMicrosoftScope;
    return o;
  }

  const std::string& host() const { return proc_.host(); }
  int port() const { return proc_.port(); }
  std::string baseUrl() const { return "https://" + host() + ":" + std::to_string(port()); }
  std::string microsoftTokenUrl() const { return baseUrl() + "/" + kTenant + "/oauth2/v2.0/token"; }
  std::string googleTokenUrl() const { return baseUrl() + "/token"; }
  std::string introspectionUrl() const { return baseUrl() + "/introspect"; }

  // The test CA (trust it for the endpoint and the mail servers) and its other files.
  std::string certFile(const std::string& name) const { return dir_ + "/certs/" + name; }
  std::string caFile() const { return certFile("ca.pem"); }
  // make_oauth_fixtures.sh's files: client.pem (certificate + key), service-account.json, ...
  std::string fixtureFile(const std::string& name) const { return dir_ + "/oauth/" + name; }
  std::string requestLogPath() const { return dir_ + "/token-requests.jsonl"; }

  // The requests so far, one JSON object per entry (fields in README.md),
  // secrets included; `pathPart` keeps those whose line contains it, e.g.
  // "\"path\": \"/token\"".
  std::vector<std::string> Requests(const std::string& pathPart = "") const {
    std::ifstream in(requestLogPath());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      if (line.find(pathPart) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  // Stops the stand-in and returns its standard error (one line per request).
  std::string StopAndStderr() {
    proc_.Stop();
    return proc_.StderrText();
  }

 private:
  std::string dir_;
  CheckedServerProcess proc_;
  std::optional<ScopedEnv> trustFile_, trustDir_;
};

}  // namespace marvok::testing::oauth
