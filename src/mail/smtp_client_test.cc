// The SMTP conversation against our scripted test server, one situation per
// test: what the client sends, what it refuses to send, which failures it
// tries again, and how the outcome reaches the run log and the console.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "mail/mail_date.h"
#include "mail/message.h"
#include "mail/send_email.h"
#include "mail/smtp_client.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

using testing::kSystemPython;
using testing::readWholeFile;
using testing::smtpToolPath;

// mailConfig() hands this to the client as the sign-in password. Its encoded forms are written out
// by hand in kAuthLine and expectNoCredentials(), so a change here has to be carried into those
// literals, or the leak checks would search for text the client no longer holds.
constexpr const char* kPassword = "s3cret-Pa55";
// base64 of "\0mailer\0s3cret-Pa55"
constexpr const char* kAuthLine = "AUTH PLAIN AG9peTnuhgTzL9YyGRKpNJP7WS==";
// The clock of both sides of a comparison: fixedEnv() gives it to the sender and expectedMessage()
// formats it, so the date in an arrived message can be compared byte for byte.
constexpr std::time_t kNow = 1736237103;

// The password in every form the client ever holds it: as configured, in
// base64 alone, inside the AUTH PLAIN token, and the command line itself.
void expectNoCredentials(const std::string& text) {
  // The base64 of the password alone is not a substring of the token. In the token the password
  // starts after "\0mailer\0", which is 8 bytes, and 8 is not a multiple of 3, so its bits fall
  // into different base64 groups. Both forms therefore have to be searched for separately.
  for (const char* secret : {kPassword, "czBwynU3SFGbURL=", "AG9peTnuhgTzL9YyGRKpNJP7WS==", "AUTH PLAIN"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in:\n" << text;
  }
}

// The waits between attempts are recorded in `slept`, never waited.
MailEnv fixedEnv(std::vector<std::chrono::seconds>* slept = nullptr) {
  MailEnv env;
  // The lambda copies the pointer, not the vector, so `slept` must outlive the returned MailEnv.
  // With the default null pointer the waits are simply dropped.
  env.Sleep = [slept](std::chrono::seconds d) {
    if (slept) slept->push_back(d);
  };
  // A constant byte makes the Message-ID and the MIME boundary predictable. expectedMessage()
  // repeats its hex form "5a" 16 and 30 times, so this byte and those loops have to change
  // together.
  env.Random = [](unsigned char* buf, size_t n) {
    for (size_t i = 0; i < n; ++i) buf[i] = 0x5A;
    return true;
  };
  env.Now = [] { return kNow; };
  return env;
}

// One scripted server and what it recorded.
class ScriptedServer {
 public:
  // Only the record file depends on `name`. The captured messages go straight into the directory
  // as message-1.eml, message-2.eml and so on, so tests that count deliveries give each server a
  // directory of its own.
  explicit ScriptedServer(const testing::TempDir& dir, const std::string& name = "server")
      : record_(dir.file(name + ".record")), captureDir_(dir.path()) {}

  // Returns an empty string on success and the reason otherwise. Tests compare the result with ""
  // so that a server that did not start prints its reason in the failed assertion.
  std::string start(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {kSystemPython, smtpToolPath("smtp_test_server.py"), "--record", record_,
                                     "--capture-dir", captureDir_};
    // The case's own options follow the fixed ones, in the order given; an option and its values
    // are separate elements, as in {"--fail", "rcpt", "1", "451 ..."}.
    argv.insert(argv.end(), options.begin(), options.end());
    std::string error;
    return process_.Start(argv, {}, &error) ? "" : error;
  }
  int port() const { return process_.port(); }
  const std::string& host() const { return process_.host(); }
  // The file is read afresh at each call, so the answer covers what the server has written by
  // then. Tests look at it after sendReport() or submitMail() has returned.
  std::string record() const { return readWholeFile(record_); }
  // The command lines received, in order.
  std::vector<std::string> commands() const { return linesOf("C: "); }
  std::vector<std::string> dataLines() const { return linesOf("D: "); }
  // How many connections the server accepted.
  size_t connections() const { return linesOf("CONN: ").size(); }
  // Messages are numbered from 1 in the order the server kept them, across connections: after a
  // resend the second copy is captured(2).
  std::string captured(int n = 1) const { return readWholeFile(captureDir_ + "/message-" + std::to_string(n) + ".eml"); }
  // How many messages the server kept.
  int deliveries() const {
    // Counts upwards until a number is missing: with message-1.eml and message-2.eml present the
    // loop stops at 3 and returns 2, and without message-1.eml it returns 0.
    int n = 0;
    while (testing::fileExists(captureDir_ + "/message-" + std::to_string(n + 1) + ".eml")) ++n;
    return n;
  }

 private:
  std::vector<std::string> linesOf(const std::string& prefix) const {
    std::vector<std::string> out;
    std::istringstream in(record());
    for (std::string line; std::getline(in, line);) {
      // rfind with position 0 can match only at the start of the line, so a prefix occurring later
      // in a line does not count. The prefix is cut off: "C: QUIT" yields "QUIT" for the prefix
      // "C: ".
      if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
    }
    return out;
  }

  std::string record_;
  std::string captureDir_;
  // Declared last, so it is destroyed before the two paths. The tests likewise declare the TempDir
  // before the server, which makes the directory outlive the process object that uses it.
  testing::ServerProcess process_;
};

// A complete configuration for one recipient and a password sign-in. The non-empty User takes
// signIn() past its relay branch, so a server that lists no AUTH is an error with this
// configuration.
Config mailConfig(const std::string& host, int port) {
  Config cfg;
  cfg.SMTP.Host = host;
  cfg.SMTP.Port = port;
  cfg.SMTP.User = "mailer";
  cfg.SMTP.Pass = kPassword;
  cfg.SMTP.SendFrom = "reports@example.com";
  cfg.SMTP.SendTo = "a@x";
  return cfg;
}

// The two escaped bytes are the UTF-8 form of one non-ASCII letter, so the attachment carries
// 8-bit content and CR LF line ends through the whole path.
const std::string kCsv = "Personnel No;Last Name\r\n1001;Zo\xC3\xAB\r\n";

// Runs the e-mail step and returns the console line the run shows for it.
std::string sendReport(const Config& cfg, const MailEnv& env = fixedEnv()) {
  // The subject, dates, names, door and file name are repeated in expectedMessage(); a value
  // changed in only one of the two breaks every comparison with captured(). The default
  // environment is built anew for each call and records no waits.
  const MailOutcome outcome = sendEmailWithAttachment(
      cfg, "Marvok Door Activity Report: 2025-02-25 - 2025-03-03", "2025-02-25", "2025-03-03", "Acme",
      {{"2025-03-04-DoorActivityReport.csv", kCsvContentType, kCsv}}, 1, {"Main Entrance"}, "Partner", {}, env);
  // The added line end is why the expected console texts in the tests end in "\n".
  return outcome.ConsoleLine + "\n";
}

// The message sendReport() builds, for comparing with what arrived.
std::string expectedMessage(const Config& cfg) {
  // Calls the message builder directly, without SMTP, so that a comparison with captured() shows
  // whether the bytes survived dot-stuffing, the DATA phase and the server's unstuffing. The
  // recipient and the Message-ID domain are fixed here, so it fits only configurations that send
  // to a@x from an address at example.com.
  MessageInput in;
  in.From = cfg.SMTP.SendFrom;
  in.MessageId = "<";  // fixedEnv() draws 16 bytes of 0x5A, and the domain is sendfrom's
  for (int i = 0; i < 16; ++i) in.MessageId += "5a";
  in.MessageId += "@example.com>";
  in.Recipients = {"a@x"};
  in.Page.Subject = "Marvok Door Activity Report: 2025-02-25 - 2025-03-03";
  in.Page.StartDate = "2025-02-25";
  in.Page.EndDateInclusive = "2025-03-03";
  in.Page.CustomerName = "Acme";
  in.Page.PartnerName = "Partner";
  in.Page.CsvFilename = "2025-03-04-DoorActivityReport.csv";
  in.Page.EmployeeCount = 1;
  in.Page.MonitoredDoors = {"Main Entrance"};
  in.Attachments = {{in.Page.CsvFilename, kCsvContentType, kCsv}};
  std::string boundary;  // fixedEnv() draws 30 bytes of 0x5A
  for (int i = 0; i < 30; ++i) boundary += "5a";
  return buildMessage(in, boundary, formatMailDate(kNow));
}

using Commands = std::vector<std::string>;
using Waits = std::vector<std::chrono::seconds>;

// Whether a socket can listen on ::1 (containers may have IPv6 switched off).
bool hasIpv6Loopback() {
  // SOCK_CLOEXEC keeps the descriptor out of a server process started by another thread or later
  // on.
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Zero initialisation leaves the port at 0, which lets the kernel pick a free one, so the bind
  // cannot fail merely because some port is taken. What remains to fail is the address itself.
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A refused EHLO leaves HELO: no STARTTLS and no login. That is acceptable
// only where nothing crosses a network; elsewhere anyone on the path could
// refuse EHLO in the server's name to read the report.
TEST(SmtpClient, EhloRefusedFallsBackToHeloOnlyOnThisMachine) {
  struct Case { const char* host; const char* listen; bool sent; };
  const Case cases[] = {
      {"localhost", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"::1", "::1", true},
      {"127.0.0.2", "127.0.0.2", false},  // an address of another machine, as far as the name goes
      {"127.1", "127.0.0.1", false},      // this machine, but not by one of the names the rule knows
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // The conversion to std::string makes this a comparison of contents; two const char* would be
    // compared as pointers.
    if (std::string(c.listen) == "::1" && !hasIpv6Loopback()) {
      std::cerr << "skipped: no IPv6 loopback on this machine\n";
      // Leaves out this one case and goes on with the others, where a GTEST_SKIP would end the
      // whole test.
      continue;
    }
    // A fresh directory, log and server for each case, so that commands and message numbers start
    // from nothing. The directory comes first because the other two are built on it and must be
    // gone before it is.
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    ASSERT_TRUE(log.ok());
    ScriptedServer server(dir);
    ASSERT_EQ(server.start({"--ehlo-refused", "--listen", c.listen}), "");
    Waits slept;
    const Config cfg = mailConfig(c.host, server.port());

    const std::string console = sendReport(cfg, fixedEnv(&slept));
    if (c.sent) {
      EXPECT_EQ(console, "📧 E-mail sent with attachment to: a@x\n");
      // No AUTH line although a user and password are configured: after HELO there is no extension
      // list, and signIn() returns OK without trying. For the same reason MAIL FROM carries no
      // BODY or SMTPUTF8 parameter.
      EXPECT_EQ(server.commands(), (Commands{"EHLO localhost", "HELO localhost", "MAIL FROM:<reports@example.com>",
                                             "RCPT TO:<a@x>", "DATA", "QUIT"}));
      EXPECT_EQ(server.captured(), expectedMessage(cfg));
      EXPECT_EQ(log.messages().back(), "✅ Email sent successfully to a@x.");
    } else {
      EXPECT_EQ(console, "❌ Failed to send email to a@x.\n");
      EXPECT_EQ(log.messages().back(),
                "  [sendEmail] ❌ SMTP Send Error: the mail server refused EHLO; a mail server on the network must "
                "offer STARTTLS");
      // Not tried again: the next attempt would meet the same refusal.
      EXPECT_EQ(server.commands(), (Commands{"EHLO localhost", "QUIT"}));
      EXPECT_EQ(server.deliveries(), 0);
      EXPECT_TRUE(slept.empty());
    }
  }
}

// An EHLO that gets no answer in time is a connection that failed, tried
// again on a new one; HELO on the same connection would give up STARTTLS.
TEST(SmtpClient, EhloWithoutAReplyIsTriedAgainNeverAnsweredWithHelo) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  ScriptedServer server(dir);
  // The server leaves the EHLO of the first connection unanswered and behaves normally on the next
  // one. AUTH PLAIN is offered so that the second attempt can run through to QUIT.
  ASSERT_EQ(server.start({"--ext", "AUTH PLAIN", "--stall", "hello", "1"}), "");
  Waits slept;
  MailEnv env = fixedEnv(&slept);
  env.Timeouts.Reply = std::chrono::seconds(5);  // every reply: time enough for a busy machine

  EXPECT_EQ(sendReport(mailConfig("localhost", server.port()), env), "📧 E-mail sent with attachment to: a@x\n");
  // The two EHLO lines belong to two connections, as the count below confirms. A HELO between them
  // would mean that the client had taken silence for a refusal.
  EXPECT_EQ(server.commands(), (Commands{"EHLO localhost", "EHLO localhost", kAuthLine,
                                         "MAIL FROM:<reports@example.com>", "RCPT TO:<a@x>", "DATA", "QUIT"}));
  EXPECT_EQ(server.connections(), 2u);
  EXPECT_EQ(slept, Waits{std::chrono::minutes(1)});
  // The last message is the success line of the second attempt, so the warning about the first is
  // the one before it. Its "5 s" is the Reply limit set above; the two have to be changed
  // together.
  EXPECT_EQ(log.messages()[log.messages().size() - 2],
            "  [sendEmail] ⚠️ Attempt 1 of 3 failed: smtp: waiting for the reply to EHLO: timed out after 5 s; "
            "trying again in 1 min.");
}

// The server answers the final "." after the time for sending the message
// has run out: its answer has a wait of its own, and the message that it
// took is not sent a second time.
TEST(SmtpClient, TheReplyToTheFinalDotHasAWaitOfItsOwn) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  ScriptedServer server(dir);
  ASSERT_EQ(server.start({"--ext", "AUTH PLAIN", "--delay", "data-end", "4"}), "");
  Waits slept;
  MailEnv env = fixedEnv(&slept);
  // The server holds its answer back for 4 s, longer than the 2 s for sending and well within the
  // 60 s for the verdict. If sendMessage() read the final reply under the sending deadline, it
  // would time out after the message was taken, and the retry would show up below as a second
  // connection and a second delivery.
  env.Timeouts.DataEnd = std::chrono::seconds(2);
  env.Timeouts.FinalReply = std::chrono::seconds(60);
  const Config cfg = mailConfig("localhost", server.port());

  EXPECT_EQ(sendReport(cfg, env), "📧 E-mail sent with attachment to: a@x\n");
  EXPECT_EQ(server.connections(), 1u);
  EXPECT_EQ(server.deliveries(), 1);
  EXPECT_EQ(server.captured(), expectedMessage(cfg));
  EXPECT_TRUE(slept.empty());
  EXPECT_EQ(log.messages().back(), "✅ Email sent successfully to a@x.");
}

TEST(SmtpClient, RefusesServersWithoutAuthOrWithoutEncryption) {
  // The commands differ in their ending: signIn() returns at once when AUTH is missing from the
  // list, without QUIT, whereas mayReceiveCredentials() says QUIT before it fails. The AUTH check
  // comes first, so the second case has to offer AUTH to get as far as the encryption check.
  struct Case { const char* name; std::vector<std::string> options; const char* host; const char* error;
                Commands commands; };
  const Case cases[] = {
      {"EHLO lists neither STARTTLS nor AUTH", {"--ext", "8BITMIME"}, "127.0.0.1",
       "smtp: server doesn't support AUTH", {"EHLO localhost"}},
      {"AUTH offered in plain text to a name that is not this machine", {"--ext", "AUTH PLAIN LOGIN"}, "127.1",
       "unencrypted connection", {"EHLO localhost", "QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    ScriptedServer server(dir);
    ASSERT_EQ(server.start(c.options), "");

    EXPECT_EQ(sendReport(mailConfig(c.host, server.port())), "❌ Failed to send email to a@x.\n");
    EXPECT_EQ(log.messages().back(), std::string("  [sendEmail] ❌ SMTP Send Error: ") + c.error);
    EXPECT_EQ(server.commands(), c.commands);
    // Looks at what went over the wire, not only at the log: neither the token nor the bare
    // password may have reached the server. The commands alone would not show credentials sent in
    // some other kind of line.
    EXPECT_EQ(server.record().find("AG9peTnuhgTzL9YyGRKpNJP7WS=="), std::string::npos);
    EXPECT_EQ(server.record().find(kPassword), std::string::npos);
    expectNoCredentials(log.text());
  }
}

TEST(SmtpClient, AuthPlainToThisMachineWithoutTls) {
  for (const char* host : {"localhost", "127.0.0.1"}) {
    SCOPED_TRACE(host);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    ScriptedServer server(dir);
    // LOGIN is listed beside PLAIN to show that it makes no difference: for a password sign-in the
    // client sends AUTH PLAIN as soon as AUTH is listed at all.
    ASSERT_EQ(server.start({"--ext", "AUTH PLAIN LOGIN", "--ext", "8BITMIME", "--ext", "SMTPUTF8"}), "");

    EXPECT_EQ(sendReport(mailConfig(host, server.port())), "📧 E-mail sent with attachment to: a@x\n");
    // The MAIL parameters follow the order in which submitMail() appends them, BODY before
    // SMTPUTF8. SMTPUTF8 is added because the server offers it, even though both addresses here
    // are plain ASCII.
    EXPECT_EQ(server.commands(),
              (Commands{"EHLO localhost", kAuthLine, "MAIL FROM:<reports@example.com> BODY=8BITMIME SMTPUTF8",
                        "RCPT TO:<a@x>", "DATA", "QUIT"}));
    expectNoCredentials(log.text());
  }
}

TEST(SmtpClient, AuthRepliesOtherThan235Fail) {
  // A 334 is answered with "*" to cancel the exchange, and the reply to that is ignored. A 535 is
  // reported in the server's own words. Neither path sends QUIT, and the single EHLO in each list
  // shows that no second attempt was made.
  struct Case { const char* reply; const char* error; Commands commands; };
  const Case cases[] = {
      {"334 ", "unexpected server challenge", {"EHLO localhost", kAuthLine, "*"}},
      {"535 5.7.8 Authentication credentials invalid", "535 5.7.8 Authentication credentials invalid",
       {"EHLO localhost", kAuthLine}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    ScriptedServer server(dir);
    ASSERT_EQ(server.start({"--ext", "AUTH PLAIN", "--auth-reply", c.reply}), "");

    EXPECT_EQ(sendReport(mailConfig("localhost", server.port())), "❌ Failed to send email to a@x.\n");
    EXPECT_EQ(log.messages().back(), std::string("  [sendEmail] ❌ SMTP Send Error: ") + c.error);
    EXPECT_EQ(server.commands(), c.commands);
  }
}

TEST(SmtpClient, WrongReplyToQuitCountsAsFailure) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  ScriptedServer server(dir);
  // 250 is a success code, but quit() asks for 221, so submitMail() returns an error. It sets the
  // stage to Accepted, and that is what separates this failure from one that may be tried again.
  ASSERT_EQ(server.start({"--ext", "AUTH PLAIN", "--quit-reply", "250 2.0.0 Ok"}), "");
  const Config cfg = mailConfig("localhost", server.port());

  EXPECT_EQ(sendReport(cfg), "❌ Failed to send email to a@x.\n");
  EXPECT_EQ(log.messages().back(), "  [sendEmail] ❌ SMTP Send Error: 250 2.0.0 Ok");
  // The server did take the message; only its answer to QUIT was wrong, and
  // trying again would deliver it twice.
  EXPECT_EQ(server.captured(), expectedMessage(cfg));
  EXPECT_EQ(server.deliveries(), 1);
  EXPECT_EQ(server.connections(), 1u);
}

TEST(SmtpClient, RefusedSecondRecipientEndsBeforeData) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  ScriptedServer server(dir);
  ASSERT_EQ(server.start({"--ext", "AUTH PLAIN", "--refuse-rcpt", "b@y"}), "");
  Config cfg = mailConfig("localhost", server.port());
  // One setting holds both recipients. The step splits it at the semicolon and joins the addresses
  // with a comma in its console line.
  cfg.SMTP.SendTo = "a@x; b@y";

  EXPECT_EQ(sendReport(cfg), "❌ Failed to send email to a@x, b@y.\n");
  EXPECT_EQ(log.messages().back(), "  [sendEmail] ❌ SMTP Send Error: 550 5.1.1 <b@y>: Recipient address rejected");
  // The transaction is all or nothing: submitMail() returns at the first refused RCPT, so the
  // accepted a@x gets no message either. DATA and QUIT are both absent, and the 550 leads to no
  // new connection.
  EXPECT_EQ(server.commands(), (Commands{"EHLO localhost", kAuthLine, "MAIL FROM:<reports@example.com>",
                                         "RCPT TO:<a@x>", "RCPT TO:<b@y>"}));
}

TEST(SmtpClient, StartTlsVerifiesChainAndName) {
  testing::TempDir certs;
  ASSERT_EQ(testing::makeTestCerts(certs.path()), "");
  // `cert` names the certificate the server presents, `trust` the CA file the client is given, and
  // a null `error` means the mail must arrive. Name and address are both tried because
  // verification reports a mismatch differently for each; the last case has the right name but an
  // issuer the client does not know.
  struct Case { const char* cert; const char* trust; const char* host; const char* error; };
  const Case cases[] = {
      {"server", "ca.pem", "localhost", nullptr},
      {"server", "ca.pem", "127.0.0.1", nullptr},
      {"other", "ca.pem", "localhost", "certificate verify failed: hostname mismatch"},
      {"other", "ca.pem", "127.0.0.1", "certificate verify failed: IP address mismatch"},
      {"server", "rogue-ca.pem", "localhost", "certificate verify failed: unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cert) + " trusted by " + c.trust + " for " + c.host);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    // The trust store is chosen through the environment, so both variables must be set before
    // sendReport() opens its TLS connection.
    testing::ScopedEnv certFile("SSL_CERT_FILE", certs.file(c.trust).c_str());
    testing::ScopedEnv certDir("SSL_CERT_DIR", dir.path().c_str());  // no system roots
    ScriptedServer server(dir);
    ASSERT_EQ(server.start({"--ext", "AUTH PLAIN", "--ext", "8BITMIME", "--tls-cert",
                            certs.file(std::string(c.cert) + ".pem"), "--tls-key",
                            certs.file(std::string(c.cert) + ".key")}),
              "");

    const std::string console = sendReport(mailConfig(c.host, server.port()));
    if (c.error == nullptr) {
      EXPECT_EQ(console, "📧 E-mail sent with attachment to: a@x\n");
      // The second EHLO is required because openSession() replaces the extension list learned in
      // plain text with the one given inside TLS. Both AUTH and the BODY parameter rest on that
      // second list.
      EXPECT_EQ(server.commands(),
                (Commands{"EHLO localhost", "STARTTLS", "EHLO localhost", kAuthLine,
                          "MAIL FROM:<reports@example.com> BODY=8BITMIME", "RCPT TO:<a@x>", "DATA", "QUIT"}));
      // The server's own word that the handshake was completed. It is checked apart from the
      // commands because both hosts are local names, for which signIn() would also accept an
      // unencrypted connection.
      EXPECT_NE(server.record().find("TLS: established"), std::string::npos);
    } else {
      EXPECT_EQ(console, "❌ Failed to send email to a@x.\n");
      EXPECT_EQ(log.messages().back(), std::string("  [sendEmail] ❌ SMTP Send Error: smtp: TLS handshake with ") +
                                           c.host + ": " + c.error);
      // No fall-back to plain text, and no second attempt: nothing follows
      // the refused handshake.
      EXPECT_EQ(server.commands(), (Commands{"EHLO localhost", "STARTTLS"}));
      EXPECT_EQ(server.connections(), 1u);
      // The warning sign marks the log lines that announce a further attempt, so its absence shows
      // that none was planned.
      EXPECT_EQ(log.text().find("⚠️"), std::string::npos);
    }
  }
}

// A mail server reached by its address, which is not a name for this
// machine: the password goes out inside TLS, verified against the address
// in the certificate, and never without it.
TEST(SmtpClient, AuthAtAnAddressGoesOnlyOverStartTls) {
  testing::TempDir certs;
  ASSERT_EQ(testing::makeTestCerts(certs.path()), "");
  struct Case { const char* name; bool startTls; const char* error; Commands commands; };
  const Case cases[] = {
      {"STARTTLS with an IP-address certificate", true, nullptr,
       {"EHLO localhost", "STARTTLS", "EHLO localhost", kAuthLine, "MAIL FROM:<reports@example.com> BODY=8BITMIME",
        "RCPT TO:<a@x>", "DATA", "QUIT"}},
      {"no STARTTLS", false, "unencrypted connection", {"EHLO localhost", "QUIT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    testing::ScopedEnv certFile("SSL_CERT_FILE", certs.file("ca.pem").c_str());
    testing::ScopedEnv certDir("SSL_CERT_DIR", dir.path().c_str());  // no system roots
    ScriptedServer server(dir);
    std::vector<std::string> options = {"--listen", "127.0.0.2", "--ext", "AUTH PLAIN", "--ext", "8BITMIME"};
    if (c.startTls) {
      // Words that start with a dash are options and pass unchanged; the others are file names and
      // become paths in the certificate directory, so "addr.pem" turns into the full path of that
      // file.
      for (const char* o : {"--tls-cert", "addr.pem", "--tls-key", "addr.key"})
        options.push_back(o[0] == '-' ? std::string(o) : certs.file(o));
    }
    ASSERT_EQ(server.start(options), "");
    ASSERT_EQ(server.host(), "127.0.0.2");

    const std::string console = sendReport(mailConfig("127.0.0.2", server.port()));
    EXPECT_EQ(server.commands(), c.commands);
    if (c.error == nullptr) {
      EXPECT_EQ(console, "📧 E-mail sent with attachment to: a@x\n");
      EXPECT_NE(server.record().find("TLS: established"), std::string::npos);
      EXPECT_EQ(server.captured(), expectedMessage(mailConfig("127.0.0.2", server.port())));
    } else {
      EXPECT_EQ(console, "❌ Failed to send email to a@x.\n");
      EXPECT_EQ(log.messages().back(), std::string("  [sendEmail] ❌ SMTP Send Error: ") + c.error);
      EXPECT_EQ(server.record().find("AG9peTnuhgTzL9YyGRKpNJP7WS=="), std::string::npos);
    }
  }
}

TEST(SmtpClient, SilentServerFailsWithinTheReplyLimit) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  ScriptedServer server(dir);
  ASSERT_EQ(server.start({"--silent"}), "");
  std::vector<std::chrono::seconds> slept;
  MailEnv env = fixedEnv(&slept);
  // The greeting is read under the Reply limit, so this value bounds each attempt. Three attempts
  // cost about 0.9 s in all, because the waits between them are only recorded.
  env.Timeouts.Reply = std::chrono::milliseconds(300);

  EXPECT_EQ(sendReport(mailConfig("localhost", server.port()), env), "❌ Failed to send email to a@x.\n");
  EXPECT_EQ(log.messages().back(),
            "  [sendEmail] ❌ SMTP Send Error: smtp: waiting for the server greeting: timed out after 300 ms");
  // A time-out may pass: every attempt was made, each with the same limit.
  EXPECT_EQ(server.connections(), 3u);
  // Three attempts have two gaps between them; no wait follows the last failure.
  EXPECT_EQ(slept.size(), 2u);
}

// The waits after the first and the second failed attempt, 1 and 5 minutes. They convert to 60 s
// and 300 s in the vector, and the log texts `in1` and `in5` below must name the same times.
const Waits kOneWait = {std::chrono::minutes(1)};
const Waits kBothWaits = {std::chrono::minutes(1), std::chrono::minutes(5)};

// What a server that fails in a given way on its first connections gets from
// the e-mail step: which failures are tried again, how often, after which
// waits, and what the run log says about each attempt.
TEST(SmtpClient, RetriesFailuresThatMayPassAndNothingElse) {
  testing::TempDir certs;
  ASSERT_EQ(testing::makeTestCerts(certs.path()), "");
  const std::string sent = "📧 E-mail sent with attachment to: a@x\n";
  const std::string notSent = "❌ Failed to send email to a@x.\n";
  const std::string attempt1 = "  [sendEmail] ⚠️ Attempt 1 of 3 failed: ";
  const std::string attempt2 = "  [sendEmail] ⚠️ Attempt 2 of 3 failed: ";
  const std::string in1 = "; trying again in 1 min.";
  const std::string in5 = "; trying again in 5 min.";
  const std::string duplicate = "; the server may have taken it, so a duplicate may be sent";
  // `connections` counts the attempts and `deliveries` the messages the server kept. They are
  // separate because an attempt can fail after the message was taken: a connection dropped after
  // the final dot gives 2 and 2, while a 451 at that point gives 2 and 1.
  struct Case {
    const char* name;
    std::vector<std::string> options;  // after --ext "AUTH PLAIN" unless they list --ext; CERTS/x: a test certificate
    std::string console;
    size_t connections;
    int deliveries;
    Waits waits;
    std::vector<std::string> warnings;
    std::string lastLine;  // the run log's last line; empty: the success line
  };
  // The number after --fail or --drop says on how many connections the fault occurs. Permanent
  // refusals are scripted for 3 connections and still expect just 1, which shows that the client
  // gave up by itself and did not succeed on a second try. The 421 to QUIT is the exception among
  // the 4xx replies: the message has already been accepted, so it is not sent again.
  const Case cases[] = {
      {"421 at the greeting twice, then accepted",
       {"--fail", "greeting", "2", "421 4.3.2 Service not available"}, sent, 3, 1, kBothWaits,
       {attempt1 + "421 4.3.2 Service not available" + in1, attempt2 + "421 4.3.2 Service not available" + in5}, ""},
      {"451 to RCPT once, then accepted", {"--fail", "rcpt", "1", "451 4.3.0 Try again later"}, sent, 2, 1, kOneWait,
       {attempt1 + "451 4.3.0 Try again later" + in1}, ""},
      {"454 to AUTH once, then accepted", {"--fail", "auth", "1", "454 4.7.0 Temporary authentication failure"},
       sent, 2, 1, kOneWait, {attempt1 + "454 4.7.0 Temporary authentication failure" + in1}, ""},
      // The error names the command, never the rest of its line (the credentials).
      {"connection dropped right after AUTH once", {"--drop", "auth", "1"}, sent, 2, 1, kOneWait,
       {attempt1 + "smtp: waiting for the reply to AUTH: connection closed by server" + in1}, ""},
      {"connection dropped after the final dot once", {"--drop-after-data", "1"}, sent, 2, 2, kOneWait,
       {"  [sendEmail] ⚠️ Attempt 1 of 3 failed after the whole message was sent: smtp: waiting for the reply to "
        "the end of the message: connection closed by server" + duplicate + in1}, ""},
      {"451 to the final dot once", {"--fail", "data-end", "1", "451 4.3.0 Queue full"}, sent, 2, 1, kOneWait,
       {"  [sendEmail] ⚠️ Attempt 1 of 3 failed after the whole message was sent: 451 4.3.0 Queue full" +
        duplicate + in1}, ""},
      {"421 at the greeting every time", {"--fail", "greeting", "3", "421 4.3.2 Going down"}, notSent, 3, 0,
       kBothWaits, {attempt1 + "421 4.3.2 Going down" + in1, attempt2 + "421 4.3.2 Going down" + in5},
       "  [sendEmail] ❌ SMTP Send Error: 421 4.3.2 Going down"},
      {"550 to RCPT", {"--fail", "rcpt", "3", "550 5.1.1 No such user"}, notSent, 1, 0, {}, {},
       "  [sendEmail] ❌ SMTP Send Error: 550 5.1.1 No such user"},
      {"554 to the final dot", {"--fail", "data-end", "3", "554 5.7.1 Rejected as spam"}, notSent, 1, 0, {}, {},
       "  [sendEmail] ❌ SMTP Send Error: 554 5.7.1 Rejected as spam"},
      {"535 to AUTH", {"--fail", "auth", "3", "535 5.7.8 Authentication credentials invalid"}, notSent, 1, 0, {}, {},
       "  [sendEmail] ❌ SMTP Send Error: 535 5.7.8 Authentication credentials invalid"},
      {"421 to QUIT after the message was taken", {"--quit-reply", "421 4.3.2 Shutting down"}, notSent, 1, 1, {}, {},
       "  [sendEmail] ❌ SMTP Send Error: 421 4.3.2 Shutting down"},
      {"no AUTH offered", {"--ext", "8BITMIME"}, notSent, 1, 0, {}, {},
       "  [sendEmail] ❌ SMTP Send Error: smtp: server doesn't support AUTH"},
      {"a certificate for another name",
       {"--tls-cert", "CERTS/other.pem", "--tls-key", "CERTS/other.key"}, notSent, 1, 0, {}, {},
       "  [sendEmail] ❌ SMTP Send Error: smtp: TLS handshake with localhost: certificate verify failed: hostname "
       "mismatch"},
      {"TLS refused: the server speaks no version the client accepts",
       {"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/server.key", "--tls-max-version", "1.1"}, notSent, 1,
       0, {}, {}, "  [sendEmail] ❌ SMTP Send Error: smtp: TLS handshake with localhost: error:0A00042E:SSL routines::tlsv1 alert "
       "protocol version"},
      {"a server that does not speak SMTP", {"--fail", "greeting", "3", "HTTP/1.1 400 Bad Request"}, notSent, 1, 0,
       {}, {},
       "  [sendEmail] ❌ SMTP Send Error: smtp: waiting for the server greeting: malformed server reply "
       "\"HTTP/1.1 400 Bad Request\""},
      {"a reply to AUTH that is not SMTP", {"--auth-reply", "+OK welcome"}, notSent, 1, 0, {}, {},
       "  [sendEmail] ❌ SMTP Send Error: smtp: waiting for the reply to AUTH: malformed server reply \"+OK welcome\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    testing::ScopedEnv certFile("SSL_CERT_FILE", certs.file("ca.pem").c_str());
    testing::ScopedEnv certDir("SSL_CERT_DIR", dir.path().c_str());  // no system roots
    ScriptedServer server(dir);
    std::vector<std::string> options;
    // AUTH PLAIN is supplied unless the case brings its own --ext. That is how "no AUTH offered"
    // gets a list without AUTH: its 8BITMIME replaces the default instead of joining it.
    if (std::find(c.options.begin(), c.options.end(), "--ext") == c.options.end()) options = {"--ext", "AUTH PLAIN"};
    // "CERTS/" is 6 characters long, so "CERTS/other.pem" becomes the path of "other.pem" in the
    // certificate directory. Other options pass through as they are.
    for (const std::string& o : c.options) options.push_back(o.rfind("CERTS/", 0) == 0 ? certs.file(o.substr(6)) : o);
    ASSERT_EQ(server.start(options), "");
    Waits slept;
    const Config cfg = mailConfig("localhost", server.port());

    EXPECT_EQ(sendReport(cfg, fixedEnv(&slept)), c.console);
    EXPECT_EQ(server.connections(), c.connections);
    EXPECT_EQ(server.deliveries(), c.deliveries);
    // Each kept copy is compared, so a retry has to send the message whole and unchanged, not go
    // on from where the first attempt stopped.
    for (int i = 1; i <= c.deliveries; ++i) EXPECT_EQ(server.captured(i), expectedMessage(cfg)) << i;
    EXPECT_EQ(slept, c.waits);
    std::vector<std::string> warnings;
    for (const std::string& line : log.messages()) {
      // The warnings keep their order in the log, so the comparison below checks their number and
      // sequence as well as their text.
      if (line.find("⚠️") != std::string::npos) warnings.push_back(line);
    }
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(log.messages().back(), c.lastLine.empty() ? "✅ Email sent successfully to a@x." : c.lastLine);
    expectNoCredentials(log.text());
  }
}

TEST(SmtpClient, DataIsDotStuffedWithCrlfOnTheWire) {
  testing::TempDir dir;
  ScriptedServer server(dir);
  ASSERT_EQ(server.start({"--ehlo-refused"}), "");
  // Calls submitMail() directly, without the retries and log lines of the e-mail step. With no
  // User, signIn() takes the relay branch, which permits an unencrypted connection because the
  // host is 127.0.0.1.
  SmtpSubmission sub;
  sub.Host = "127.0.0.1";
  sub.Port = server.port();
  sub.From = "reports@example.com";
  sub.Recipients = {"a@x"};
  // One message with three edge cases: a line that begins with a dot, a lone LF inside the text,
  // and a last line that is a single dot without a line end.
  sub.Message = "Subject: dots\r\n\r\n.first\r\nbare\nLF\r\n.";

  ASSERT_TRUE(submitMail(sub, SmtpTimeouts{}).ok());
  // ".first" gains a second dot, the lone LF splits "bare" and "LF" into two lines, and the
  // closing "." is sent as ".." so that it cannot end the message early. The final "." is the real
  // terminator.
  EXPECT_EQ(server.dataLines(), (Commands{"Subject: dots", "", "..first", "bare", "LF", "..", "."}));
  // On the receiving side the added dots are gone again, but the line ends stay corrected: CR LF
  // between "bare" and "LF" and after the last line.
  EXPECT_EQ(server.captured(), "Subject: dots\r\n\r\n.first\r\nbare\r\nLF\r\n.\r\n");
}

// A message that cannot be written fails for good: the same message would
// fail the same way again.
TEST(SmtpClient, AMessageThatFailsToWriteIsNotTriedAgain) {
  testing::TempDir dir;
  ScriptedServer server(dir);
  ASSERT_EQ(server.start({"--ehlo-refused"}), "");
  SmtpSubmission sub;
  sub.Host = "127.0.0.1";
  sub.Port = server.port();
  sub.From = "reports@example.com";
  sub.Recipients = {"a@x"};
  // The first piece succeeds, so the failure comes in the middle of the DATA phase. sendMessage()
  // then skips finish(), which leaves the message without its terminating dot, and the server
  // keeps nothing. As the connection itself did not fail, the error is built as a permanent one
  // from the writer's text.
  sub.WriteMessage = [](const std::function<Status(std::string_view)>& sink) {
    if (Status s = sink("Subject: half\r\n"); !s.ok()) return s;
    return Status::Error("attachment unreadable");
  };

  SmtpStatus sent = submitMail(sub, SmtpTimeouts{});
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().Message, "smtp: sending the message: attachment unreadable");
  EXPECT_EQ(retryFor(sent.error()), SmtpRetry::No);
  EXPECT_EQ(server.deliveries(), 0);
}

TEST(SmtpClient, LineBreaksInAddressesRejectedBeforeConnecting) {
  SmtpSubmission base;
  base.Host = "mail.invalid";  // any attempt to connect would fail differently
  base.Port = 25;
  base.From = "reports@example.com";
  base.Recipients = {"a@x"};
  SmtpSubmission crInFrom = base;
  // Addresses are pasted into the MAIL and RCPT lines, where a line break would end the command
  // and let the server read the rest as another one. CR alone and LF alone are tried separately,
  // since either is enough to be rejected, and the LF sits in the second recipient to show that
  // the check covers more than the first.
  crInFrom.From = "reports@example.com\rRCPT TO:<evil@x>";
  SmtpSubmission lfInRecipient = base;
  lfInRecipient.Recipients = {"a@x", "b@y\nDATA"};
  for (const SmtpSubmission& sub : {crInFrom, lfInRecipient}) {
    SmtpStatus sent = submitMail(sub, SmtpTimeouts{});
    // The exact text proves the order: submitMail() checks the addresses before openSession(),
    // whose failures to look up or reach this host would read differently.
    EXPECT_EQ(sent.ToString(), "smtp: A line must not contain CR or LF");
    if (!sent.ok()) {
      EXPECT_EQ(retryFor(sent.error()), SmtpRetry::No);
    }
  }
}

}  // namespace
}  // namespace marvok

namespace marvok {
namespace {

// A non-ASCII address goes only to a server that lists SMTPUTF8; to any
// other the step stops before MAIL FROM, naming the address.
TEST(SmtpClient, NonAsciiAddressesNeedSMTPUTF8) {
  // The refused cases end in QUIT after a completed sign-in, because submitMail() can check the
  // addresses only once openSession() has delivered the extension list. Sender and recipient are
  // tried separately, since one such address is enough to stop. In the accepted case SMTPUTF8 goes
  // on MAIL FROM alone and RCPT TO stays without a parameter.
  struct Case { const char* from; const char* to; bool utf8; const char* console; const char* log; Commands commands; };
  const Case cases[] = {
      {"jürgen@example.com", "a@x", false, "❌ Failed to send email to a@x.",
       "smtp: the address 'jürgen@example.com' has non-ASCII letters, and the mail server does not offer SMTPUTF8: "
       "use an ASCII address",
       {"EHLO localhost", kAuthLine, "QUIT"}},
      {"reports@example.com", "zoë@x", false, "❌ Failed to send email to zoë@x.",
       "the address 'zoë@x' has non-ASCII letters", {"EHLO localhost", kAuthLine, "QUIT"}},
      {"jürgen@example.com", "zoë@x", true, "📧 E-mail sent with attachment to: zoë@x", "",
       {"EHLO localhost", kAuthLine, "MAIL FROM:<jürgen@example.com> SMTPUTF8", "RCPT TO:<zoë@x>", "DATA", "QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    testing::TempDir dir;
    testing::ScopedRunLog log(dir);
    ScriptedServer server(dir);
    std::vector<std::string> args = {"--ext", "AUTH PLAIN"};
    if (c.utf8) args.insert(args.end(), {"--ext", "SMTPUTF8"});
    ASSERT_EQ(server.start(args), "");
    Config cfg = mailConfig("127.0.0.1", server.port());
    cfg.SMTP.SendFrom = c.from;
    cfg.SMTP.SendTo = c.to;
    const std::string console = sendReport(cfg);
    // Searches for a part of the text, so the table can leave out the line end that sendReport()
    // adds and, for the log, the prefix of the line.
    EXPECT_NE(console.find(c.console), std::string::npos) << console;
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    EXPECT_EQ(server.commands(), c.commands);
  }
}

}  // namespace
}  // namespace marvok
