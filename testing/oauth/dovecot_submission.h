// A real mail server for the OAuth tests: Debian's Dovecot submission server
// (dovecot_submission.py) checking tokens at a TokenEndpoint by introspection,
// with STARTTLS from the test CA, relaying what it accepts to a capture SMTP
// test server. Header-only; both processes stop with the object, and either
// one not exiting with status 0 fails the test.
#pragma once

#include <string>
#include <vector>

#include "oauth/token_endpoint.h"
#include "support/checked_server.h"
#include "support/child_process.h"

namespace marvok::testing::oauth {

class DovecotSubmission {
 public:
  // Starts the capture server and Dovecot with their files under `dir` (a
  // folder the test owns, other than the endpoint's): dir/relayed/message-N.eml
  // for each message Dovecot passed on, dir/relay.record (smtp_test_server's
  // --record), dir/dovecot/dovecot.log. Returns "" or why it did not start.
  std::string Start(const std::string& dir, const TokenEndpoint& endpoint) {
    dir_ = dir;
    std::string error;
    const std::vector<std::string> capture = {
        kPython, std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/smtp_test_server.py", "--ext", "8BITMIME",
        "--capture-dir", dir + "/relayed", "--record", dir + "/relay.record"};
    if (runProcess({"/bin/mkdir", "-p", dir + "/relayed"}, {}).exitCode != 0) return "cannot make " + dir;
    if (!relay_.Start(capture, {}, &error)) return "capture server: " + error;
    const std::vector<std::string> dovecot = {
        kPython, oauthToolPath("dovecot_submission.py"), "--dir", dir + "/dovecot",
        "--introspect", endpoint.introspectionUrl(), "--ca", endpoint.caFile(),
        "--relay", relay_.host() + ":" + std::to_string(relay_.port()),
        "--tls-cert", endpoint.certFile("server.pem"), "--tls-key", endpoint.certFile("server.key")};
    // Dovecot starts a dozen processes; a loaded machine needs time.
    if (!dovecot_.Start(dovecot, {}, &error, std::chrono::seconds(90))) return "dovecot: " + error;
    return "";
  }

  // Where to submit: STARTTLS with a certificate for 127.0.0.1 from the endpoint's test CA.
  const std::string& host() const { return dovecot_.host(); }
  int port() const { return dovecot_.port(); }
  // The n-th message relayed (from 1), empty while there is none.
  std::string RelayedMessage(int n) const { return ReadFile(dir_ + "/relayed/message-" + std::to_string(n) + ".eml"); }
  std::string RelayRecord() const { return ReadFile(dir_ + "/relay.record"); }
  std::string DovecotLog() const { return ReadFile(dir_ + "/dovecot/dovecot.log"); }

  // A whole file, empty when it is missing.
  static std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string dir_;
  // Declared first, stopped last: Dovecot goes before the server it relays to.
  CheckedServerProcess relay_;
  CheckedServerProcess dovecot_;
};

}  // namespace marvok::testing::oauth
