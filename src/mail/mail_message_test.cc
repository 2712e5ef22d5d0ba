/*
 * Checks the report e-mail from its parts to its finished bytes: the page text, the recipient
 * list, the date, the boundary and the message that joins them. The message tests pass in a fixed
 * boundary and date, so the output is the same on every run and can be compared byte for byte.
 * Most page tests start from samplePage, change the few fields they are about and search the page
 * for exact text. Wording, escaping and line breaks are therefore all pinned, and a deliberate
 * change to the page has to be made here too.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "mail/boundary.h"
#include "mail/html_page.h"
#include "mail/mail_date.h"
#include "mail/message.h"
#include "mail/quoted_printable.h"
#include "mail/recipients.h"
#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

// Customer, partner and one door contain characters that HTML must escape, so a missing escape
// shows in the tests. Fields not set here keep their defaults: the standard logo, no summary, no
// workbook and all flags off.
PageInput samplePage() {
  PageInput p;
  p.Subject = "Marvok Door Activity Report: 2025-02-25 - 2025-03-03";
  p.StartDate = "2025-02-25";
  p.EndDateInclusive = "2025-03-03";
  p.CustomerName = "Acme <Gate> & Sons";
  p.PartnerName = "P&Q's";
  p.CsvFilename = "2025-03-04-DoorActivityReport.csv";
  p.EmployeeCount = 12;
  p.MonitoredDoors = {"Main Entrance", "A&B"};
  return p;
}

TEST(MailMessage, ExactBytesForFixedBoundaryAndDate) {
  MessageInput in;
  in.From = "reports@example.com";
  in.MessageId = "<0123456789abcdef0123456789abcdef@example.com>";
  in.Recipients = splitRecipients("a@x; b@y");
  in.Page = samplePage();
  in.Attachments = {{in.Page.CsvFilename, kCsvContentType, "id;name\r\n1;Zo\xC3\xAB\r\n"}};
  // Sixty characters, the length makeBoundary produces, so header and delimiter lines are as long
  // as in real messages.
  const std::string b(60, 'f');
  std::vector<std::string> logged;
  const std::string msg = buildMessage(in, b, "Tue, 04 Mar 2025 06:00:00 +0100",
                                       [&](const std::string& line) { logged.push_back(line); });

  // Page and encoding come from the same functions the message uses, so this pins the framing
  // around the page: header order, blank lines and delimiters. The recipients, split from "a@x;
  // b@y", come out joined by a comma and a space. The attachment is 17 bytes, five groups of three
  // and two left over, hence 24 base64 characters ending in one "=".
  const std::string want =
      "MIME-Version: 1.0\r\n"
      "Date: Tue, 04 Mar 2025 06:00:00 +0100\r\n"
      "Message-ID: <0123456789abcdef0123456789abcdef@example.com>\r\n"
      "From: reports@example.com\r\n"
      "To: a@x, b@y\r\n"
      "Subject: Marvok Door Activity Report: 2025-02-25 - 2025-03-03\r\n"
      "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n"
      "\r\n"
      "--" + b + "\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "Content-Type: text/html; charset=UTF-8\r\n"
      "\r\n" +
      encodeQuotedPrintable(buildHtmlPage(in.Page)) +
      "\r\n--" + b + "\r\n"
      "Content-Disposition: attachment; filename=\"2025-03-04-DoorActivityReport.csv\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Type: text/csv; charset=utf-8; name=\"2025-03-04-DoorActivityReport.csv\"\r\n"
      "\r\n"
      "aWQ7bmFtZQ0KMTtab8OrDQo=\r\n"
      "--" + b + "--\r\n";
  EXPECT_EQ(msg, want);
  // The page is the last thing before the next delimiter, with no break added.
  EXPECT_NE(msg.find("</html>\r\n--" + b + "\r\n"), std::string::npos);

  const std::vector<std::string> wantLog = {
      "  [sendEmail] HTML body generated.",
      "  [sendEmail] Creating HTML body part (quoted-printable)...",
      "  [sendEmail] HTML body part created.",
      "  [sendEmail] Creating attachment part for: 2025-03-04-DoorActivityReport.csv (17 bytes, base64)",
      "  [sendEmail] Attachment part for 2025-03-04-DoorActivityReport.csv created.",
      "  [sendEmail] Closing multipart writer...",
      "  [sendEmail] Multipart message body finalized.",
  };
  // Compares order and number of the log lines as well as their text.
  EXPECT_EQ(logged, wantLog);
}

// With the workbook the message has a part per file, the CSV first; the
// workbook's part carries its own content type and is base64 like the CSV.
TEST(MailMessage, APartPerReportFileInOrder) {
  MessageInput in;
  in.From = "reports@example.com";
  in.Recipients = {"a@x"};
  in.Page = samplePage();
  in.Page.WorkbookFilename = "2025-03-04-DoorActivityReport.xlsx";
  // Contents are kept tiny so that the base64 can be checked by hand: the 2 bytes "a\n" give YQo=
  // and the 4 bytes of the second file give UEsDBA==, with two padding signs.
  in.Attachments = {{in.Page.CsvFilename, kCsvContentType, "a\n"},
                    {in.Page.WorkbookFilename, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                     std::string_view("PK\x03\x04", 4)}};
  const std::string b(60, 'e');
  // The log callback is left out here, which also shows that it is optional.
  const std::string msg = buildMessage(in, b, "Tue, 04 Mar 2025 06:00:00 +0100");
  const std::string tail =
      "</html>\r\n--" + b + "\r\n"
      "Content-Disposition: attachment; filename=\"2025-03-04-DoorActivityReport.csv\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Type: text/csv; charset=utf-8; name=\"2025-03-04-DoorActivityReport.csv\"\r\n"
      "\r\n"
      "YQo=\r\n"
      "--" + b + "\r\n"
      "Content-Disposition: attachment; filename=\"2025-03-04-DoorActivityReport.xlsx\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet; "
      "name=\"2025-03-04-DoorActivityReport.xlsx\"\r\n"
      "\r\n"
      "UEsDBA==\r\n"
      "--" + b + "--\r\n";
  // Must stop the test when it fails: for a shorter message the subtraction below would wrap round
  // and substr would throw.
  ASSERT_GE(msg.size(), tail.size());
  EXPECT_EQ(msg.substr(msg.size() - tail.size()), tail);
}

// The page names the files that are attached: the CSV alone as before, the
// workbook in its place when it is alone, both when both are.
TEST(MailPage, TheAttachedFileSentencesNameTheFilesThatAreAttached) {
  // `absent` matters as much as `present`: it catches a sentence that is added where it should
  // have replaced another.
  struct Case { const char* csv; const char* book; std::vector<std::string> present, absent; };
  const std::string csvOnly = "<p>The attached CSV file (<code>r.csv</code>) contains an overview of employee activity.</p>";
  const std::string semicolon = "<p><em>Note: The file uses semicolon (<code>;</code>) as a separator.</em></p>";
  const std::string sheets = "The workbook opens in Excel or LibreOffice as it is: sheet <code>Report</code> holds the "
                             "rows, sheet <code>Summary</code> the figures.";
  // The middle case forbids "CSV" and "semicolon" anywhere in the page, so even fixed text must
  // not mention them when only the workbook is attached. In the last case the two sentences for a
  // lone CSV must be gone, as that wording is no longer right.
  const Case cases[] = {
      {"r.csv", "", {csvOnly, semicolon}, {"workbook", "xlsx"}},
      {"", "r.xlsx",
       {"<p>The attached Excel workbook (<code>r.xlsx</code>) contains an overview of employee activity.</p>",
        "<p><em>Note: " + sheets + "</em></p>"},
       {"CSV", "semicolon", "r.csv"}},
      {"r.csv", "r.xlsx",
       {"<p>The attached CSV file (<code>r.csv</code>) and Excel workbook (<code>r.xlsx</code>) contain the same "
        "overview of employee activity.</p>",
        "<p><em>Note: The CSV file uses semicolon (<code>;</code>) as a separator. " + sheets + "</em></p>"},
       {csvOnly, semicolon}},
  };
  for (const Case& c : cases) {
    PageInput p = samplePage();
    p.CsvFilename = c.csv;
    p.WorkbookFilename = c.book;
    const std::string page = buildHtmlPage(p);
    for (const auto& s : c.present) EXPECT_NE(page.find(s), std::string::npos) << c.csv << c.book << ": " << s;
    for (const auto& s : c.absent) EXPECT_EQ(page.find(s), std::string::npos) << c.csv << c.book << ": " << s;
  }
}

TEST(MailPage, EscapesOutsideTextAndFillsThePhrases) {
  PageInput p = samplePage();
  const std::string page = buildHtmlPage(p);
  // Looked up one by one, so their order in the page is not checked. The footer entry contains the
  // program's version, which ties this list to appVersion: a new version number must be entered
  // here too.
  const char* present[] = {
      "<title>Marvok Door Activity Report: 2025-02-25 - 2025-03-03</title>",
      "<strong>Customer:</strong> Acme &lt;Gate&gt; &amp; Sons</p>",
      "The report covers the period from <strong>2025-02-25</strong> to <strong>2025-03-03</strong> and includes "
      "data for <strong>12</strong> employees who used one or more of the monitored doors.",
      "<ul><li>Main Entrance</li><li>A&amp;B</li></ul>",
      "The attached CSV file (<code>2025-03-04-DoorActivityReport.csv</code>) contains an overview of employee "
      "activity.",
      "Columns show the first registration (&#39;First Seen&#39; based on activity at one of the *monitored* "
      "doors) per day, configured employee details, presence summary, and optionally the first target door used.",
      "<em>Note: The file uses semicolon (<code>;</code>) as a separator.</em>",
      "Generated by Marvok Connect v1.4.0 &nbsp;&nbsp;|&nbsp;&nbsp; Partner: P&amp;Q&#39;s",
      "alt=\"Marvok Logo\"",
      "#004a99",
      "#eef4ff",
      "max-width: 650px",
  };
  for (const char* s : present) EXPECT_NE(page.find(s), std::string::npos) << s;
  // The default address has no character that htmlEscape changes, so it can be searched for as it
  // stands.
  EXPECT_NE(page.find(std::string("src=\"") + kLogoURL + "\""), std::string::npos);
  EXPECT_EQ(std::string(kLogoURL).rfind("https://", 0), 0u);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // 7 is the length of "</html>"; a line break after it would make this fail.
  EXPECT_EQ(page.substr(page.size() - 7), "</html>");
  EXPECT_EQ(page.find("Acme <Gate>"), std::string::npos);

  // Both flags at once check the joins: the second phrase has to fit between the first and " per
  // day," with single spaces.
  p.FirstSeenGlobal = true;
  p.ShowLastSeen = true;
  EXPECT_NE(buildHtmlPage(p).find(
                "Columns show the first registration (&#39;First Seen&#39; based on *any* door activity) and "
                "optionally the last registration (&#39;Last Seen&#39; based on *any* door activity) per day,"),
            std::string::npos);
}

TEST(MailPage, LogoAddressIsEscapedOrLeftOutAndDoorsNotFoundAreMarked) {
  PageInput p = samplePage();
  // The address has an ampersand and single quotes to be escaped, while "?" and "=" have to come
  // through unchanged.
  p.LogoURL = "https://intra.example/logo.png?a=1&b='2'";
  // Given unescaped, as in MonitoredDoors; the match is made on the raw name, and the other door
  // must stay unmarked.
  p.DoorsNotFound = {"A&B"};
  std::string page = buildHtmlPage(p);
  EXPECT_NE(page.find("<img src=\"https://intra.example/logo.png?a=1&amp;b=&#39;2&#39;\" alt=\"Marvok Logo\">"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<ul><li>Main Entrance</li><li>A&amp;B <em>(not found in the database)</em></li></ul>"),
            std::string::npos)
      << page;
  p.LogoURL = "";
  page = buildHtmlPage(p);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // Searches for the attribute, because the style sheet contains ".header" whether or not the
  // element is there.
  EXPECT_EQ(page.find("class=\"header\""), std::string::npos);  // no empty band either
  EXPECT_NE(page.find("<h2>Door Activity Report</h2>"), std::string::npos);
}

TEST(MailPage, DescriptionWithoutEmployees) {
  PageInput p = samplePage();
  p.EmployeeCount = 0;
  const std::string want =
      "The report covers the period from <strong>2025-02-25</strong> to <strong>2025-03-03</strong>. No "
      "employees were found with activity at the monitored doors during this period.";
  EXPECT_EQ(reportDescription(p), want);
  // The surrounding paragraph tags show that the sentence reaches the page with its <strong>
  // markup intact.
  EXPECT_NE(buildHtmlPage(p).find("<p>" + want + "</p>"), std::string::npos);
}

// A report that also lists the employees of its units who never came says
// so, with and without employees.
TEST(MailPage, DescriptionWithAbsentEmployeesIncluded) {
  PageInput p = samplePage();
  p.AbsentIncluded = true;
  p.EmployeeCount = 12;
  EXPECT_EQ(reportDescription(p),
            "The report covers the period from <strong>2025-02-25</strong> to <strong>2025-03-03</strong> and "
            "includes data for <strong>12</strong> employees of the report's units, including those who did not use "
            "any of the monitored doors.");
  // Only the count changes; AbsentIncluded stays on, so the text must speak of the report's units
  // and not of activity at the doors.
  p.EmployeeCount = 0;
  const std::string none =
      "The report covers the period from <strong>2025-02-25</strong> to <strong>2025-03-03</strong>. No employees "
      "of the report's units were found.";
  EXPECT_EQ(reportDescription(p), none);
  EXPECT_NE(buildHtmlPage(p).find("<p>" + none + "</p>"), std::string::npos);
}

TEST(MailPage, EveryEqualsSignIsSentEncoded) {
  const std::string qp = encodeQuotedPrintable(buildHtmlPage(samplePage()));
  EXPECT_NE(qp.find("lang=3D\"en\""), std::string::npos);
  // Outside soft breaks no "=" may stand for itself.
  for (size_t i = qp.find('='); i != std::string::npos; i = qp.find('=', i + 1)) {
    // An "=" may be followed by a line break (a soft break) or by two hex digits, as in "=3D" for
    // the sign itself. At the very end of the text `next` is shorter than two characters and the
    // check fails, as it should.
    const std::string next = qp.substr(i + 1, 2);
    EXPECT_TRUE(next == "\r\n" || next == "3D" || (isxdigit(next[0]) && isxdigit(next[1]))) << next;
  }
}

TEST(MailRecipients, SplitTrimAndDropEmpty) {
  struct Case { const char* in; std::vector<std::string> want; };
  // Separators without an address between them, at either end or in a row, give no entry, so " ; ;
  // " yields an empty list. In the last case the literal is split before "c@z" because the hex
  // escape would otherwise take in the "c" as another digit.
  const Case cases[] = {
      {"a@x; b@y", {"a@x", "b@y"}},
      {"a@x", {"a@x"}},
      {" ; ;  ", {}},
      {"", {}},
      {";a@x;;\tb@y ;", {"a@x", "b@y"}},
      {"\xC2\xA0" "c@z\xC2\xA0; a@x", {"c@z", "a@x"}},  // no-break spaces trimmed too
  };
  for (const auto& c : cases) EXPECT_EQ(splitRecipients(c.in), c.want) << c.in;
}

TEST(MailDate, LocalTimeWithNumericZone) {
  struct Case { const char* tz; std::time_t t; const char* want; };
  // In these TZ strings the sign counts westward, opposite to the mail header: CET-1 is +0100 and
  // NST3:30 is -0330. 1736237103 is 08:05:03 UTC, so the three zones show 09:05:03, 08:05:03 and
  // 04:35:03. The July case needs the daylight saving rule, and the half hour shows that minutes
  // are not dropped from the offset.
  const Case cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1736237103, "Tue, 07 Jan 2025 09:05:03 +0100"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1751364000, "Tue, 01 Jul 2025 12:00:00 +0200"},
      {"UTC0", 1736237103, "Tue, 07 Jan 2025 08:05:03 +0000"},
      {"NST3:30", 1736237103, "Tue, 07 Jan 2025 04:35:03 -0330"},
      {"UTC0", 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
  };
  for (const auto& c : cases) {
    testing::ScopedEnv tz("TZ", c.tz);
    // The C library has to reread TZ after the change, or the date could still be formatted in the
    // previous zone.
    tzset();
    EXPECT_EQ(formatMailDate(c.t), c.want) << c.tz;
  }
  // Rereads TZ once the last case's setting has gone out of scope, so that later tests do not run
  // in that zone.
  tzset();
}

TEST(MailBoundary, SixtyLowerHexDigitsFromThirtyBytes) {
  // The filler gives byte i the value 0xA0 + i, so the 30 bytes run from a0 to bd and a swapped
  // digit or skipped byte would show. It returns false for any other size, which makes
  // makeBoundary fail: the length asked for is checked too.
  Result<std::string> fixed = makeBoundary([](unsigned char* buf, size_t n) {
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(0xA0 + i);
    return n == 30;
  });
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(fixed.value(), "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbd");

  // A random source that fails must give an error, not a boundary made from an unfilled buffer.
  Result<std::string> failed = makeBoundary([](unsigned char*, size_t) { return false; });
  EXPECT_FALSE(failed.ok());

  // A set drops duplicates, so three entries at the end mean three different boundaries. With 30
  // random bytes each, a repeat by chance is practically impossible.
  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    Result<std::string> b = makeBoundary(secureRandomBytes);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(b.value().size(), 60u);
    seen.insert(b.value());
  }
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace marvok
