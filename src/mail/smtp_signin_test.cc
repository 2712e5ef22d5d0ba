// The sign-ins other than PLAIN: none for a relay (still only over TLS to a
// host that is not this machine) and XOAUTH2 with a bearer token, against
// the scripted server; the token's own exchange with a real token endpoint
// is in smtp_xoauth2_test.cc.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mail/base64.h"
#include "mail/smtp_client.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

using Commands = std::vector<std::string>;
using testing::commandsIn;

// The message both tests send. User and BearerToken are left unset, so as returned it asks for no
// sign-in; the XOAUTH2 test fills them in.
SmtpSubmission submission(const std::string& host, int port) {
  SmtpSubmission s;
  s.Host = host;
  s.Port = port;
  s.From = "reports@example.com";
  s.Recipients = {"a@x"};
  s.Message = "Subject: t\r\n\r\nbody\r\n";
  return s;
}

// Sets the limits for all phases, so a silent server ends in an error after ten seconds and not in
// a hung test.
SmtpTimeouts shortLimits() {
  SmtpTimeouts limits;
  limits.Connect = limits.Reply = limits.DataEnd = std::chrono::seconds(10);
  return limits;
}

// Neither user nor token: no AUTH whatever the server offers, and the
// message crosses the network only inside verified TLS.
TEST(SmtpSignIn, RelayWithoutSignInNeedsTlsExceptOnThisMachine) {
  testing::TempDir certs;
  // The helper returns an error text, empty on success. Without the files the TLS rows mean
  // nothing, so the test stops here.
  ASSERT_EQ(testing::makeTestCerts(certs.path()), "");
  const Commands delivered = {"EHLO localhost", "MAIL FROM:<reports@example.com>", "RCPT TO:<a@x>", "DATA", "QUIT"};
  // EHLO appears twice because what the server offered in plain text no longer counts after
  // STARTTLS; the client has to ask again inside TLS.
  const Commands deliveredTls = {"EHLO localhost", "STARTTLS", "EHLO localhost", "MAIL FROM:<reports@example.com>",
                                 "RCPT TO:<a@x>", "DATA", "QUIT"};
  struct Case { const char* name; bool tls; const char* host; std::vector<std::string> ext; const char* error;
                Commands commands; };
  const Case cases[] = {
      {"relay at an address with STARTTLS, no AUTH offered", true, "127.0.0.2", {}, "", deliveredTls},
      {"relay that offers AUTH is still not signed in to", true, "127.0.0.2", {"AUTH PLAIN LOGIN"}, "", deliveredTls},
      {"relay at an address without STARTTLS", false, "127.0.0.2", {},
       "smtp: the server offered no STARTTLS; without sign-in the report is still sent only over TLS to a host "
       "that is not this machine",
       {"EHLO localhost", "QUIT"}},
      {"relay on this machine without STARTTLS", false, "localhost", {}, "",
       {"EHLO localhost", "MAIL FROM:<reports@example.com>", "RCPT TO:<a@x>", "DATA", "QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    // OpenSSL takes its default CAs from these two variables. The file is the test CA and the
    // directory holds no certificates, so the system's own CAs play no part in the result.
    testing::ScopedEnv certFile("SSL_CERT_FILE", certs.file("ca.pem").c_str());
    testing::ScopedEnv certDir("SSL_CERT_DIR", dir.path().c_str());
    std::vector<std::string> argv = {testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--record",
                                     dir.file("record"), "--capture-dir", dir.path(), "--listen",
                                     std::string(c.host) == "localhost" ? "127.0.0.1" : c.host};
    // Each entry becomes one option with one value: "AUTH PLAIN LOGIN" stays a single extension
    // line, and an empty list adds nothing.
    for (const auto& e : c.ext) argv.insert(argv.end(), {"--ext", e});
    // Only the tls rows hand over a certificate and key, and only their command lists contain
    // STARTTLS.
    if (c.tls) argv.insert(argv.end(), {"--tls-cert", certs.file("addr.pem"), "--tls-key", certs.file("addr.key")});
    testing::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(argv, {}, &error)) << error;

    SmtpStatus st = submitMail(submission(c.host, server.port()), shortLimits());
    // The conditional yields a std::string in both cases, so the texts are compared by content and
    // not by pointer.
    EXPECT_EQ(st.ok() ? "" : st.error().Message, c.error);
    if (!st.ok()) {
      EXPECT_EQ(retryFor(st.error()), SmtpRetry::No);
    }
    server.Stop();
    EXPECT_EQ(commandsIn(testing::readWholeFile(dir.file("record"))), c.commands);
    // The captured message must exist exactly when success is expected, so a reported error with a
    // delivered message fails as well.
    EXPECT_EQ(testing::fileExists(dir.file("message-1.eml")), *c.error == '\0');
  }
}

// With OAuth 2.0 configured the sign-in is XOAUTH2 only; a server that
// lists other mechanisms is told so and left, the token is never sent, and
// without a token nothing is: no fall-back to PLAIN with the password.
TEST(SmtpSignIn, Xoauth2NeedsTheServerToOfferIt) {
  const std::string token = "eyJ0eXAiOiJKV1QifQ.token-for-the-test.sig";
  struct Case { std::vector<std::string> ext; bool oauth2; std::string token; const char* error; Commands commands; };
  const Case cases[] = {
      {{"AUTH PLAIN LOGIN"}, true, token,
       "smtp: the server does not offer XOAUTH2 sign-in (it offers AUTH PLAIN LOGIN); OAuth 2.0 needs a server "
       "that lists XOAUTH2 after STARTTLS",
       {"EHLO localhost", "QUIT"}},
      {{"8BITMIME"}, true, token, "smtp: server doesn't support AUTH", {"EHLO localhost"}},
      {{"AUTH PLAIN XOAUTH2"}, true, "", "smtp: no access token for the XOAUTH2 sign-in", {"EHLO localhost", "QUIT"}},
      // Without oauth2 configured a token in hand changes nothing: PLAIN.
      {{"AUTH PLAIN XOAUTH2"}, false, token, "", {"EHLO localhost", "AUTH PLAIN AHJlcG9ydHNAZXhhbXBsZS50ZXN0AGEtcGFzc3dvcmQtbmV2ZXItc2VudA==",
                                                  "MAIL FROM:<reports@example.com>",
                                                  "RCPT TO:<a@x>", "DATA", "QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    testing::TempDir dir;
    std::vector<std::string> argv = {testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--record",
                                     dir.file("record"), "--capture-dir", dir.path()};
    for (const auto& e : c.ext) argv.insert(argv.end(), {"--ext", e});
    testing::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(argv, {}, &error)) << error;
    SmtpSubmission s = submission("localhost", server.port());
    s.User = "reports@example.test";
    s.Pass = "a-password-never-sent";
    s.BearerToken = c.token;
    s.OAuth2 = c.oauth2;
    SmtpStatus st = submitMail(s, shortLimits());
    EXPECT_EQ(st.ok() ? "" : st.error().Message, c.error);
    if (!st.ok()) {
      EXPECT_EQ(retryFor(st.error()), SmtpRetry::No);
    }
    server.Stop();
    const std::string record = testing::readWholeFile(dir.file("record"));
    EXPECT_EQ(commandsIn(record), c.commands);
    EXPECT_EQ(record.find("token-for-the-test"), std::string::npos);
  }
}

// The token goes only inside TLS to a host that is not this machine: a name
// that resolves to 127.0.0.1 (through the preloaded lookup stand-in) is not
// one of this machine's names, so a server there without STARTTLS gets no
// AUTH; with STARTTLS and a certificate for that name it gets the token.
TEST(SmtpSignIn, Xoauth2GoesToAHostOnTheNetworkOnlyOverTls) {
  testing::TempDir certs;
  ASSERT_EQ(testing::makeTestCerts(certs.path()), "");
  const std::string token = "eyJ0eXAiOiJKV1QifQ.remote-token.sig";
  struct Case { const char* name; bool tls; const char* out; Commands commands; };
  const Case cases[] = {
      {"no STARTTLS", false, "❌ Failed to send email to a@x.\n", {"EHLO localhost", "QUIT"}},
      {"STARTTLS with the name's certificate", true, "📧 E-mail sent with attachment to: a@x\n",
       {"EHLO localhost", "STARTTLS", "EHLO localhost", "AUTH XOAUTH2 <redacted>", "MAIL FROM:<reports@example.com>",
        "RCPT TO:<a@x>", "DATA", "QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    std::vector<std::string> argv = {testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--record",
                                     dir.file("record"), "--capture-dir", dir.path(), "--ext", "AUTH PLAIN XOAUTH2"};
    if (c.tls) argv.insert(argv.end(), {"--tls-cert", certs.file("other.pem"), "--tls-key", certs.file("other.key")});
    testing::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.Start(argv, {}, &error)) << error;
    std::string asan = "verify_asan_link_order=0";  // the stand-in is preloaded before a sanitizer's runtime
    if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
    const testing::ProcessResult r = testing::runProcess(
        {MARVOK_SMTP_MAIL_STEP, "mail.example.test", std::to_string(server.port()), dir.file("log.txt"), "--token",
         token},
        {"",
         {std::string("LD_PRELOAD=") + MARVOK_LOOKUP_STAND_IN, "ASAN_OPTIONS=" + asan,
          "MARVOK_LOOKUP_ADDRESS=mail.example.test=127.0.0.1", "SSL_CERT_FILE=" + certs.file("ca.pem"),
          "SSL_CERT_DIR=" + dir.path()},
         ""});
    EXPECT_EQ(r.out, c.out) << r.err;
    server.Stop();
    const std::string record = testing::readWholeFile(dir.file("record"));
    EXPECT_EQ(commandsIn(record), c.commands);
    EXPECT_EQ(record.find("remote-token"), std::string::npos);
    if (!c.tls) {
      EXPECT_NE(dir.read("log.txt").find("SMTP Send Error: unencrypted connection"), std::string::npos)
          << dir.read("log.txt");
    }
  }
}

// A server that echoes the sign-in in its refusal, the token as it is and
// the XOAUTH2 response in base64: neither reaches the run log or the console.
TEST(SmtpSignIn, ATokenTheServerEchoesStaysOutOfTheLog) {
  const std::string token = "eyJ0eXAiOiJKV1QifQ.echoed-token-0123456789.sig";
  const std::string response = encodeBase64("user=mailer\x01" "auth=Bearer " + token + "\x01\x01");
  testing::TempDir dir;
  testing::ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Start({testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--ext",
                            "AUTH XOAUTH2", "--auth-reply",
                            "535 5.7.8 not accepted: AUTH XOAUTH2 " + response + " (token " + token + ")"},
                           {}, &error))
      << error;
  const testing::ProcessResult r = testing::runProcess(
      {MARVOK_SMTP_MAIL_STEP, "localhost", std::to_string(server.port()), dir.file("log.txt"), "--token", token}, {});
  EXPECT_EQ(r.out, "❌ Failed to send email to a@x.\n") << r.err;
  server.Stop();
  const std::string log = dir.read("log.txt");
  EXPECT_NE(log.find("SMTP Send Error: 535 5.7.8 not accepted: AUTH XOAUTH2 "), std::string::npos) << log;
  for (const std::string& text : {log, r.out, r.err}) {
    EXPECT_EQ(text.find("echoed-token"), std::string::npos) << text;
    EXPECT_EQ(text.find(response.substr(8, response.size() - 16)), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace marvok
