// probeMailServer: the submission's session opening followed by QUIT, and
// never a mail transaction, whatever the server offers.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mail/smtp_client.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

// kAuthLine encodes this same password, so change both together or the rows that expect a login
// fail.
constexpr const char* kPassword = "s3cret-Pa55";
// base64 of "\0mailer\0s3cret-Pa55"
constexpr const char* kAuthLine = "AUTH PLAIN AG1haWxlcgBzM2NyZXQtUGE1NQ==";

using Commands = std::vector<std::string>;
using testing::commandsIn;

// Each case starts its own scripted server, probes it, and compares both the result and the full
// list of commands the server recorded. Because the whole list must match, a stray MAIL FROM fails
// the case without a separate check.
TEST(SmtpProbe, OpensTheSessionAsASubmissionWouldAndQuits) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const char* host;
    const char* error;  // "" for success
    bool authenticated;
    Commands commands;
  };
  const Case cases[] = {
      {"login on this machine without TLS", {"--ext", "AUTH PLAIN"}, "localhost", "", true,
       {"EHLO localhost", kAuthLine, "QUIT"}},
      {"EHLO refused on this machine: HELO, no login, as a submission", {"--ehlo-refused"}, "127.0.0.1", "",
       false, {"EHLO localhost", "HELO localhost", "QUIT"}},
      {"EHLO refused elsewhere: no HELO", {"--ehlo-refused"}, "127.1",
       "the mail server refused EHLO; a mail server on the network must offer STARTTLS", false,
       {"EHLO localhost", "QUIT"}},
      {"no password in plain text to a name that is not this machine", {"--ext", "AUTH PLAIN"}, "127.1",
       "unencrypted connection", false, {"EHLO localhost", "QUIT"}},
      {"no AUTH offered", {"--ext", "8BITMIME"}, "127.0.0.1", "smtp: server doesn't support AUTH", false,
       {"EHLO localhost"}},
      {"login refused", {"--ext", "AUTH PLAIN", "--auth-reply", "535 5.7.8 Authentication failed"}, "127.0.0.1",
       "535 5.7.8 Authentication failed", false, {"EHLO localhost", kAuthLine}},
      {"wrong reply to QUIT", {"--ext", "AUTH PLAIN", "--quit-reply", "500 what"}, "127.0.0.1", "500 what", true,
       {"EHLO localhost", kAuthLine, "QUIT"}},
      // What --check shows names the command, never the rest of its line.
      {"a reply to AUTH that is not SMTP", {"--ext", "AUTH PLAIN", "--auth-reply", "+OK welcome"}, "127.0.0.1",
       "smtp: waiting for the reply to AUTH: malformed server reply \"+OK welcome\"", false,
       {"EHLO localhost", kAuthLine}},
      {"connection dropped right after AUTH", {"--ext", "AUTH PLAIN", "--drop", "auth", "1"}, "127.0.0.1",
       "smtp: waiting for the reply to AUTH: connection closed by server", false, {"EHLO localhost", kAuthLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::vector<std::string> argv = {testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"),
                                     "--record", dir.file("record")};
    // The case's options follow the common arguments, so a row lists only what makes its server
    // differ.
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    testing::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(argv, {}, &error)) << error;

    SmtpTimeouts limits;
    // DataEnd keeps its default, since no expected command list reaches DATA.
    limits.Connect = limits.Reply = std::chrono::seconds(10);
    Result<SmtpProbe> probe = probeMailServer(SmtpLogin{c.host, server.port(), "mailer", kPassword, ""}, limits);
    // An empty error marks a row that must succeed. Only then is there a probe value to read, so
    // the authenticated column is compared in this branch alone.
    if (*c.error == '\0') {
      ASSERT_TRUE(probe.ok()) << probe.status().message();
      // No row gives the server a certificate, so the session must stay unencrypted.
      EXPECT_FALSE(probe.value().Encrypted);
      EXPECT_EQ(probe.value().Authenticated, c.authenticated);
    } else {
      ASSERT_FALSE(probe.ok());
      // The text is compared whole, so a message that also carried the AUTH argument would fail.
      EXPECT_EQ(probe.status().message(), c.error);
    }
    server.Stop();  // so that the record is complete
    const std::string record = testing::readWholeFile(dir.file("record"));
    // Every line the client sent, so also the one AUTH line that carries
    // the password (base64-encoded), and only where a login was due.
    EXPECT_EQ(commandsIn(record), c.commands);
  }
}

}  // namespace
}  // namespace marvok
