// The whole e-mail step: delivery to a real SMTP server (aiosmtpd) over
// STARTTLS with AUTH PLAIN, checked by an independent MIME parser, and the
// cases where the step gives up before connecting.
#include "mail/send_email.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mail/html_page.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

using testing::kSystemPython;
using testing::readWholeFile;
using testing::smtpToolPath;

// Splits at LF only: a CR before it stays in the line, and a final LF adds no empty line at the
// end.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Compares whole lines, so "parts=2" does not match "parts=20".
bool has(const std::vector<std::string>& v, const std::string& s) {
  for (const auto& x : v) {
    if (x == s) return true;
  }
  return false;
}

TEST(MailDelivery, EndToEndThroughAiosmtpdWithStartTlsAndAuth) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  ASSERT_TRUE(log.ok());
  // makeTestCerts returns an error text, so "" means success. The certificates must exist before
  // the server starts, as its command line names two of these files.
  ASSERT_EQ(testing::makeTestCerts(dir.file("certs")), "");
  // OpenSSL takes its default CA locations from these two variables. They are set before the
  // client connects, so that it can accept the server's certificate.
  testing::ScopedEnv certFile("SSL_CERT_FILE", dir.file("certs/ca.pem").c_str());
  testing::ScopedEnv certDir("SSL_CERT_DIR", dir.file("certs").c_str());
  testing::ServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Start({kSystemPython, smtpToolPath("aiosmtpd_server.py"), "--tls-cert",
                            dir.file("certs/server.pem"), "--tls-key", dir.file("certs/server.key"), "--user",
                            "mailer", "--password", "pa55 w\xC3\xB6rd", "--capture-dir", dir.path()},
                           {}, &error))
      << error;

  Config cfg;
  cfg.SMTP.Host = "localhost";
  cfg.SMTP.Port = server.port();
  cfg.SMTP.User = "mailer";
  // Must equal the --password given to the server above. The two bytes C3 B6 are one UTF-8
  // character, so this also covers a password outside ASCII, and the space covers one with a
  // blank.
  cfg.SMTP.Pass = "pa55 w\xC3\xB6rd";
  cfg.SMTP.SendFrom = "reports@example.com";
  cfg.SMTP.SendTo = " a@x.test; b@y.test ;";
  cfg.Query.ShowLastSeen = true;
  // Bytes that would trip a careless transfer: a leading dot, a lone LF, UTF-8, no final line end.
  std::string csv = "Personnel No;Last Name;Unit\r\n.1001;Zo\xC3\xAB;R&D\n1002;<M\xC3\xBCller>;=1";
  // Each pass puts CR LF before its row, so the text still ends without a line break. With the two
  // rows above this makes 52 rows, the employee count passed below.
  for (int i = 0; i < 50; ++i) csv += "\r\n" + std::to_string(2000 + i) + ";Name " + std::to_string(i) + ";Unit";
  const std::vector<std::string> doors = {"Main Entrance", "A&B"};
  const std::string subject = "Marvok Door Activity Report: 2025-02-25 - 2025-03-03";

  const MailOutcome outcome = sendEmailWithAttachment(cfg, subject, "2025-02-25", "2025-03-03", "Acme <Gate> & Sons",
                                                      {{"2025-03-04-DoorActivityReport.csv", kCsvContentType, csv}}, 52, doors, "P&Q", {},
                                                      MailEnv());
  EXPECT_TRUE(outcome.Sent);
  EXPECT_EQ(outcome.Error, "");
  EXPECT_EQ(outcome.ConsoleLine, "📧 E-mail sent with attachment to: a@x.test, b@y.test");

  const std::vector<std::string> wantLog = {
      "  [sendEmail] Preparing email components...",
      "  [sendEmail] HTML body generated.",
      "  [sendEmail] Creating HTML body part (quoted-printable)...",
      "  [sendEmail] HTML body part created.",
      "  [sendEmail] Creating attachment part for: 2025-03-04-DoorActivityReport.csv (" +
          std::to_string(csv.size()) + " bytes, base64)",
      "  [sendEmail] Attachment part for 2025-03-04-DoorActivityReport.csv created.",
      "  [sendEmail] Closing multipart writer...",
      "  [sendEmail] Multipart message body finalized.",
      "  [sendEmail] Attempting to send email via SMTP server: localhost:" + std::to_string(server.port()),
      "  [sendEmail] From: reports@example.com, To: a@x.test, b@y.test, User: mailer",
      "  [sendEmail] Message-ID: ",
      "✅ Email sent successfully to a@x.test, b@y.test.",
  };
  // The ID is random: the log's line is compared up to it, and the ID with what arrived below.
  std::vector<std::string> logged = log.messages();
  // Has to be an ASSERT: the code below indexes entry 10, which a shorter log would not have.
  ASSERT_EQ(logged.size(), wantLog.size());
  // Takes what follows the fixed prefix "  [sendEmail] Message-ID: " as the ID. Entry 10 is then
  // reset to the bare prefix so the whole log can be compared at once.
  const std::string messageId = logged[10].substr(wantLog[10].size());
  logged[10] = wantLog[10];
  EXPECT_EQ(logged, wantLog);
  // The sum is "<", 32 digits, "@", the 11 characters of example.com and ">", 47 minus 1, so 46 in
  // all.
  EXPECT_EQ(messageId.size(), 1 + 32 + 1 + 11 + 1) << messageId;  // <32 hex digits@example.com>
  // Looks for the plain start of the password, which would also reveal a log line that wrote the
  // rest of it in another form.
  EXPECT_EQ(log.text().find("pa55"), std::string::npos);

  const std::vector<std::string> envelope = lines(readWholeFile(dir.file("message-1.envelope")));
  EXPECT_TRUE(has(envelope, "mail_from=reports@example.com"));
  EXPECT_TRUE(has(envelope, "mail_options=BODY=8BITMIME SMTPUTF8"));
  // Each address must arrive as a recipient of its own, not as the joined text that the To header
  // shows.
  EXPECT_TRUE(has(envelope, "rcpt_to=a@x.test"));
  EXPECT_TRUE(has(envelope, "rcpt_to=b@y.test"));

  // Python's email package reads what was delivered.
  testing::ProcessResult parsed =
      testing::runProcess({kSystemPython, smtpToolPath("parse_message.py"), dir.file("message-1.eml"), dir.path()}, {});
  ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
  const std::vector<std::string> facts = lines(parsed.out);
  // Ties the logged ID to the delivered one, so a line in the run log can be matched with a
  // message that arrived.
  EXPECT_TRUE(has(facts, "header.Message-ID=" + messageId)) << parsed.out;
  EXPECT_TRUE(has(facts, "header.Message-ID.defects=0")) << parsed.out;
  const char* wantFacts[] = {
      "header.From=reports@example.com",
      "header.To=a@x.test, b@y.test",
      "header.Subject=Marvok Door Activity Report: 2025-02-25 - 2025-03-03",
      "header.MIME-Version=1.0",
      "content_type=multipart/mixed",
      "defects=0",
      "parts=2",
      "part0.content_type=text/html",
      "part0.charset=utf-8",
      "part0.encoding=quoted-printable",
      "part0.defects=0",
      "part1.content_type=text/csv",
      "part1.encoding=base64",
      "part1.disposition=attachment",
      "part1.filename=2025-03-04-DoorActivityReport.csv",
      "part1.defects=0",
  };
  for (const char* f : wantFacts) EXPECT_TRUE(has(facts, f)) << f << "\n" << parsed.out;
  // Compares the decoded attachment byte for byte, so a changed lone LF, a lost leading dot or an
  // added final line end would fail here.
  EXPECT_EQ(readWholeFile(dir.file("attachment.bin")), csv);

  // Rebuilds the page from the values passed above. Fields not set here rely on the defaults of
  // PageInput matching what the step fills in from cfg and the empty extras; a new field that
  // differs must be set here too.
  PageInput page;
  page.Subject = subject;
  page.StartDate = "2025-02-25";
  page.EndDateInclusive = "2025-03-03";
  page.CustomerName = "Acme <Gate> & Sons";
  page.PartnerName = "P&Q";
  page.CsvFilename = "2025-03-04-DoorActivityReport.csv";
  page.EmployeeCount = 52;
  page.MonitoredDoors = doors;
  page.ShowLastSeen = true;
  // The parser hands text lines back with LF ends, as the page was written.
  EXPECT_EQ(readWholeFile(dir.file("page.html")), buildHtmlPage(page));
}

TEST(MailDelivery, NoValidRecipientsMeansNoConnection) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  Config cfg;
  // The top-level domain "invalid" is reserved and never resolves, so a connection attempted by
  // mistake could reach no real server.
  cfg.SMTP.Host = "mail.invalid";
  cfg.SMTP.Port = 25;
  // Three pieces of nothing but white space: all are dropped, which leaves an empty list from a
  // text that is not empty.
  cfg.SMTP.SendTo = " ; ;  ";
  MailEnv env;
  std::vector<std::pair<ConsolePriority, std::string>> console;
  env.Console = [&console](ConsolePriority p, const std::string& line) { console.emplace_back(p, line); };
  const MailOutcome outcome =
      sendEmailWithAttachment(cfg, "S", "2025-02-25", "2025-03-03", "C", {{"r.csv", kCsvContentType, "h\r\n"}}, 0, {"D"}, "P", {}, env);

  EXPECT_FALSE(outcome.Sent);
  EXPECT_EQ(outcome.ConsoleLine, "❌ Failed to send email: No valid recipients configured.");
  // The line says why already: no cause line after it.
  EXPECT_EQ(outcome.CauseLine, "");
  // Exactly one line, so neither a retry warning nor a cause line was printed. The ASSERT also
  // guards the access to console[0].
  ASSERT_EQ(console.size(), 1u);
  EXPECT_EQ(console[0].first, ConsolePriority::Error);
  EXPECT_EQ(console[0].second, outcome.ConsoleLine);
  EXPECT_EQ(outcome.Error, "No valid recipients configured.");
  const std::vector<std::string> messages = log.messages();
  ASSERT_FALSE(messages.empty());
  // Being the last entry, it shows that the step ended there; earlier entries come from preparing
  // the message.
  EXPECT_EQ(messages.back(), "  [sendEmail] ❌ No valid recipients found in SendTo field.");
  EXPECT_EQ(log.text().find("Attempting to send"), std::string::npos);
}

TEST(MailDelivery, FailingRandomSourceSkipsSending) {
  testing::TempDir dir;
  testing::ScopedRunLog log(dir);
  Config cfg;
  cfg.SMTP.Host = "mail.invalid";
  cfg.SMTP.Port = 25;
  // A usable recipient, so that the random source is the only reason for the failure.
  cfg.SMTP.SendTo = "a@x";
  MailEnv env;
  // Reports failure without touching the buffer. The boundary is the first value drawn, so the
  // error names it and not the Message-ID.
  env.Random = [](unsigned char*, size_t) { return false; };
  const MailOutcome outcome =
      sendEmailWithAttachment(cfg, "S", "2025-02-25", "2025-03-03", "C", {{"r.csv", kCsvContentType, "h\r\n"}}, 0, {"D"}, "P", {}, env);

  EXPECT_FALSE(outcome.Sent);
  EXPECT_EQ(outcome.ConsoleLine,
            "❌ Error preparing email: no secure random source for the MIME boundary; email not sent.");
  EXPECT_EQ(outcome.Error, "secure random source failed");
  // The whole log is compared: two entries mean that the step stopped before the page was built.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "  [sendEmail] Preparing email components...",
                                "  [sendEmail] ❌ Error creating MIME boundary: secure random source failed",
                            }));
}

}  // namespace
}  // namespace marvok
