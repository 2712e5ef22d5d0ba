// Whole runs of a site with several units: report.units, includeabsent and
// the distribution's mails, each report holding exactly its units' people.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "support/whole_run_site.h"

#ifdef MARVOK_TDS_TEST_SERVER

namespace marvok {
namespace {

using namespace e2e;

std::string unitsSite() { return readFile(std::string(MARVOK_SOURCE_DIR) + "/testing/aeos-fixture/units.sql"); }

std::time_t march4at6() { return 1741068000; }  // 2025-03-04 06:00:00 UTC: the window is 2 and 3 March

const char* kQuery = "query:\n  gobackdays: 2\n  requireddays: 2\n";

// The personnel numbers of a report's rows, in order, and the Presence
// Count of each.
std::vector<std::string> rowsOf(const std::string& csv) {
  std::vector<std::string> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    const size_t semi = line.find(';');
    const size_t last = line.rfind(';');
    const size_t count = line.rfind(';', last - 1);
    rows.push_back(line.substr(0, semi) + "=" + line.substr(count + 1, last - count - 1));
  }
  return rows;
}

using Rows = std::vector<std::string>;

// Sales (Sales and SALES), Ops and the comma unit in three entries; the
// whole-site report limited to four units, absent carriers included.
const char* kTeams =
    "report:\n"
    "  units: [Sales, ops, \"Research, Lab\", Finance]\n"
    "  includeabsent: true\n"
    "distribution:\n"
    "  - name: sales\n    units: [\"  SALES\"]\n    sendto: sales-lead@site.example\n"
    "  - name: Ops-and-Lab\n    units: [Ops, \"RESEARCH, LAB\"]\n    sendto: \"ops@site.example; lab@site.example\"\n"
    "  - name: lab\n    units: [\"research, lab\"]\n    sendto: lab-lead@site.example\n";

struct Mail {
  std::string raw, csv, page;
};

std::vector<Mail> mailsOf(Site& site) {
  std::vector<Mail> out;
  const std::vector<std::string> raw = site.mails();
  for (size_t i = 0; i < raw.size(); ++i) {
    auto [csv, page] = site.decode(static_cast<int>(i + 1));
    out.push_back({raw[i], csv, page});
  }
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each report holds exactly its units' employees, absent ones with 0 days,
// under either collation: the match is the program's, not the database's.
TEST(TeamReportsE2E, EachReportHoldsExactlyTheEmployeesOfItsUnits) {
  for (const char* collation : {"", "Latin1_General_CS_AS"}) {
    SCOPED_TRACE(collation);
    std::vector<std::string> faults;
    if (*collation) faults = {"--collation", collation};
    ScopedUTC utc;
    const std::string data = unitsSite();
    Site site(data.c_str(), faults);
    const Outcome o = site.run(site.config(std::string(kQuery) + kTeams), march4at6());
    ASSERT_EQ(o.status, 0) << o.err << o.log;

    // Sorted by last name; removed carriers (S23, S24), the visitor without
    // a unit (V50) and the unit nobody configured (C51) are in none.
    const Rows site_ = {"S20=2", "S21=1", "S22=0", "O30=1", "O31=0", "R40=1", "R41=0", "F60=1"};
    const Rows sales = {"S20=2", "S21=1", "S22=0"};
    const Rows opsLab = {"O30=1", "O31=0", "R40=1", "R41=0"};
    const Rows lab = {"R40=1", "R41=0"};
    EXPECT_EQ(rowsOf(site.dir().read("2025-03-04-DoorActivityReport.csv")), site_);

    const std::vector<Mail> mails = mailsOf(site);
    ASSERT_EQ(mails.size(), 4u) << o.out;
    EXPECT_EQ(rowsOf(mails[0].csv), site_);
    EXPECT_EQ(rowsOf(mails[1].csv), sales);
    EXPECT_EQ(rowsOf(mails[2].csv), opsLab);
    EXPECT_EQ(rowsOf(mails[3].csv), lab);

    const struct {
      const char* subject;
      const char* file;
      const char* to;
      int employees;
    } expected[] = {
        {"Marvok Door Activity Report: 2025-03-02 - 2025-03-03\r\n", "2025-03-04-DoorActivityReport.csv",
         "boss@site.example, hr@site.example", 8},
        {"Marvok Door Activity Report: 2025-03-02 - 2025-03-03 (sales)\r\n",
         "2025-03-04-DoorActivityReport-sales.csv", "sales-lead@site.example", 3},
        {"Marvok Door Activity Report: 2025-03-02 - 2025-03-03 (Ops-and-Lab)\r\n",
         "2025-03-04-DoorActivityReport-Ops-and-Lab.csv", "ops@site.example, lab@site.example", 4},
        {"Marvok Door Activity Report: 2025-03-02 - 2025-03-03 (lab)\r\n", "2025-03-04-DoorActivityReport-lab.csv",
         "lab-lead@site.example", 2},
    };
    for (size_t i = 0; i < mails.size(); ++i) {
      SCOPED_TRACE(expected[i].file);
      EXPECT_TRUE(has(mails[i].raw, std::string("Subject: ") + expected[i].subject));
      EXPECT_TRUE(has(mails[i].raw, std::string("filename=\"") + expected[i].file + "\""));
      EXPECT_TRUE(has(mails[i].raw, std::string("To: ") + expected[i].to + "\r\n"));
      // The page's count and description are this report's.
      EXPECT_TRUE(has(mails[i].page, fmt::format("<strong>{}</strong> employees of the report's units, including "
                                                 "those who did not use any of the monitored doors.",
                                                 expected[i].employees)))
          << mails[i].page;
    }
    EXPECT_TRUE(has(o.out, "📧 E-mail sent with attachment to: sales-lead@site.example (sales)\n")) << o.out;
    EXPECT_TRUE(has(o.out, "E-mails: 4 sent, 0 failed.\n")) << o.out;
    EXPECT_TRUE(has(o.log, "[Ops-and-Lab] ✅ Report built: 4 employees (0 met the goal, 4 missed it)")) << o.log;
  }
}

// Without the new keys the whole-site report is the report of every
// carrier with activity, and a distribution without report.units leaves it
// as it is; smtp.sendto may then name nobody.
TEST(TeamReportsE2E, TheWholeSiteReportIsUnchangedByTheDistribution) {
  ScopedUTC utc;
  const std::string data = unitsSite();
  Site site(data.c_str());
  const Outcome plain = site.run(site.config(kQuery), march4at6());
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string report = site.dir().read("2025-03-04-DoorActivityReport.csv");
  EXPECT_EQ(rowsOf(report), (Rows{"S20=2", "S21=1", "O30=1", "R40=1", "F60=1", "V50=1"}));
  ASSERT_EQ(site.mails().size(), 1u);

  std::string cfg = site.config(std::string(kQuery) +
                                "distribution:\n  - name: ops\n    units: [Ops]\n    sendto: ops@site.example\n"
                                "  - name: marketing\n    units: [Marketing]\n    sendto: m@site.example\n");
  cfg.replace(cfg.find("sendto: \"boss@site.example; hr@site.example\""),
              std::string("sendto: \"boss@site.example; hr@site.example\"").size(), "sendto: \" ; \"");
  const Outcome teams = site.run(cfg, march4at6());
  ASSERT_EQ(teams.status, 0) << teams.err;
  EXPECT_EQ(site.dir().read("2025-03-04-DoorActivityReport.csv"), report);
  const std::vector<std::string> mails = site.mails();
  ASSERT_EQ(mails.size(), 3u) << teams.out;  // the first run's, then the two entries' only
  EXPECT_TRUE(has(mails[1], "To: ops@site.example\r\n"));
  EXPECT_EQ(rowsOf(site.decode(2).first), (Rows{"O30=1"}));
  EXPECT_TRUE(has(teams.log, "No whole-site e-mail: smtp.sendto names nobody")) << teams.log;
  EXPECT_TRUE(has(teams.out, "E-mails: 2 sent, 0 failed.\n")) << teams.out;
  // An entry whose units match nobody: a warning, and still its mail, with
  // a report without employees.
  const std::string warning =
      "⚠️ Distribution entry 'marketing': no employee of its units is in the report; it is sent without employees.";
  EXPECT_TRUE(has(teams.out, warning + "\n")) << teams.out;
  EXPECT_TRUE(has(teams.log, "[marketing] " + warning)) << teams.log;
  const auto [csv, page] = site.decode(3);
  EXPECT_TRUE(rowsOf(csv).empty()) << csv;
  EXPECT_TRUE(has(page, "No employees were found with activity at the monitored doors")) << page;
  // --check asks about the entries' addresses only, and passes without smtp.sendto.
  const Outcome check = site.check(cfg, march4at6());
  EXPECT_TRUE(has(check.out, "; RCPT TO accepted for all 2 addresses of 2 lists (an accepted address may still not be "
                             "delivered); no mail sent\n"))
      << check.out;
  EXPECT_EQ(check.out.find("No valid recipients"), std::string::npos) << check.out;
}

// A refused recipient ends only its own mail: the others are delivered,
// nothing is waited for, and the run ends as a warning.
TEST(TeamReportsE2E, ARefusedRecipientEndsOnlyItsOwnMail) {
  ScopedUTC utc;
  const std::string data = unitsSite();
  Site site(data.c_str(), {},
            {"--ext", "AUTH PLAIN", "--ext", "8BITMIME", "--refuse-rcpt", "ops@site.example"});
  std::string teams = kTeams;
  teams.replace(teams.find("  includeabsent: true\n"), 22, "  includeabsent: true\n  summary: true\n");
  const Outcome o = site.run(site.config(std::string(kQuery) + teams), march4at6());
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<Mail> mails = mailsOf(site);
  ASSERT_EQ(mails.size(), 3u) << o.out;
  // Each message its own Message-ID.
  std::set<std::string> ids;
  for (const Mail& m : mails) {
    const size_t at = m.raw.find("\r\nMessage-ID: ");
    ASSERT_NE(at, std::string::npos);
    ids.insert(m.raw.substr(at, m.raw.find("\r\n", at + 2) - at));
  }
  EXPECT_EQ(ids.size(), 3u);
  // Each page's summary counts its own report: Sales 1 of 3, the lab 0 of 2.
  EXPECT_TRUE(has(mails[1].page, "<strong>Met the goal:</strong> 1 of 3 employees.")) << mails[1].page;
  EXPECT_TRUE(has(mails[2].page, "<strong>Met the goal:</strong> 0 of 2 employees.")) << mails[2].page;
  EXPECT_TRUE(has(mails[0].page, "<strong>Met the goal:</strong> 1 of 8 employees.")) << mails[0].page;
  // The refused entry's cause under its line, and the closing line names it.
  EXPECT_TRUE(has(o.out, "❌ Failed to send email to ops@site.example, lab@site.example (Ops-and-Lab).\n"
                         "   Cause: 550 5.1.1 <ops@site.example>: Recipient address rejected\n"))
      << o.out;
  EXPECT_TRUE(has(o.out, "⚠️ Processing complete with errors: e-mail Ops-and-Lab to ops@site.example, "
                         "lab@site.example not sent.\n"))
      << o.out;
  EXPECT_TRUE(has(mails[1].raw, "(sales)\r\n"));
  EXPECT_TRUE(has(mails[2].raw, "(lab)\r\n"));
  EXPECT_TRUE(o.mailWaits.empty());
  EXPECT_TRUE(has(o.out, "❌ Failed to send email to ops@site.example, lab@site.example (Ops-and-Lab).\n")) << o.out;
  EXPECT_TRUE(has(o.out, "📧 E-mail sent with attachment to: lab-lead@site.example (lab)\n")) << o.out;
  EXPECT_TRUE(has(o.out, "E-mails: 3 sent, 1 failed.\n")) << o.out;
  EXPECT_TRUE(has(o.log, "[Ops-and-Lab] E-mail not sent: 550 5.1.1 <ops@site.example>")) << o.log;
  // Every run-log line of an entry's mail names the entry.
  EXPECT_TRUE(has(o.log, "[Ops-and-Lab] [sendEmail] ❌ SMTP Send Error: 550 5.1.1 <ops@site.example>")) << o.log;
  EXPECT_TRUE(has(o.log, "[lab] [sendEmail] Attempting to send email via SMTP server: ")) << o.log;
  EXPECT_TRUE(has(o.log, "[lab] ✅ Email sent successfully to lab-lead@site.example.")) << o.log;
  ASSERT_FALSE(o.events.empty());
  EXPECT_EQ(o.events.back().first, EventKind::Warning);
  // With report.strictexit a team's mail not sent is a run that did not complete.
  teams.replace(teams.find("  summary: true\n"), 16, "  strictexit: true\n");
  EXPECT_EQ(site.run(site.config(std::string(kQuery) + teams), march4at6()).status, 3);
}

// The personnel numbers a workbook's report sheet holds, in row order:
// its sheet read back with unzip, the cells of column A from row 3 on.
std::vector<std::string> workbookPersonnelNumbers(const TempDir& dir, const std::string& bytes) {
  dir.write("book.xlsx", bytes);
  const testing::ProcessResult r =
      testing::runProcess({"/usr/bin/unzip", "-p", dir.file("book.xlsx"), "xl/worksheets/sheet1.xml"}, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out;
  for (const char* prefix : {"S", "O", "R", "F", "V", "C"}) {
    for (int n = 20; n <= 60; ++n) {
      const std::string pnr = prefix + std::to_string(n);
      if (r.out.find(">" + pnr + "<") != std::string::npos) out.push_back(pnr);
    }
  }
  return out;
}

// With report.formats [csv, xlsx] each entry's mail carries both files of
// its report, named after the entry, and the workbook holds the same people.
TEST(TeamReportsE2E, EachEntryGetsEveryFormatOfItsReport) {
  ScopedUTC utc;
  const std::string data = unitsSite();
  Site site(data.c_str());
  std::string teams = kTeams;
  teams.replace(teams.find("  includeabsent: true\n"), 22, "  includeabsent: true\n  formats: [csv, xlsx]\n");
  const Outcome o = site.run(site.config(std::string(kQuery) + teams), march4at6());
  ASSERT_EQ(o.status, 0) << o.err << o.log;
  const std::vector<std::string> mails = site.mails();
  ASSERT_EQ(mails.size(), 4u) << o.out;
  EXPECT_TRUE(has(mails[2], "name=\"2025-03-04-DoorActivityReport-Ops-and-Lab.csv\""));
  EXPECT_TRUE(has(mails[2], "name=\"2025-03-04-DoorActivityReport-Ops-and-Lab.xlsx\""));
  site.decode(3);
  const std::string csv = site.dir().read("decoded/attached-2025-03-04-DoorActivityReport-Ops-and-Lab.csv");
  const std::string book = site.dir().read("decoded/attached-2025-03-04-DoorActivityReport-Ops-and-Lab.xlsx");
  EXPECT_EQ(rowsOf(csv), (Rows{"O30=1", "O31=0", "R40=1", "R41=0"}));
  ASSERT_EQ(book.substr(0, 2), "PK");
  // Sorted by prefix here, not by row: the same four people and nobody else.
  EXPECT_EQ(workbookPersonnelNumbers(site.dir(), book), (std::vector<std::string>{"O30", "O31", "R40", "R41"}));
  // Only the whole-site files are saved.
  EXPECT_FALSE(std::filesystem::exists(site.dir().file("2025-03-04-DoorActivityReport-Ops-and-Lab.xlsx")));
  EXPECT_TRUE(std::filesystem::exists(site.dir().file("2025-03-04-DoorActivityReport.xlsx")));
}

// Once the server could not be reached, the other mails are tried once each
// without the waits; past the step's time limit an entry is not tried.
TEST(TeamReportsE2E, TheMailStepSpendsItsWaitsOnceAndKeepsToItsLimit) {
  ScopedUTC utc;
  const std::string data = unitsSite();
  {
    Site site(data.c_str());
    const std::string cfg = site.config(std::string(kQuery) + kTeams);
    site.smtp().Stop();  // nothing listens on its port any more
    const Outcome o = site.run(cfg, march4at6());
    ASSERT_EQ(o.status, 0) << o.err;
    // The first mail's waits only: 1 and 5 minutes.
    EXPECT_EQ(o.mailWaits, (std::vector<std::chrono::seconds>{std::chrono::minutes(1), std::chrono::minutes(5)}));
    EXPECT_TRUE(has(o.out, "❌ Failed to send email to sales-lead@site.example (sales).\n")) << o.out;
    EXPECT_TRUE(has(o.out, "E-mails: 0 sent, 4 failed.\n")) << o.out;
    EXPECT_TRUE(has(o.log, "the remaining e-mails are tried once each, without waits")) << o.log;
  }
  {
    Site site(data.c_str());
    site.adjustOptions = [](RunOptions& opts) { opts.mail.StepDeadline = Deadline::After(std::chrono::milliseconds(0)); };
    const Outcome o = site.run(site.config(std::string(kQuery) + kTeams), march4at6());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(site.mails().size(), 1u);  // the whole-site mail, started first
    EXPECT_TRUE(has(o.out, "❌ E-mail not sent (lab): the mail step's time limit (90 min) had passed.\n")) << o.out;
    EXPECT_TRUE(has(o.out, "E-mails: 1 sent, 3 failed.\n")) << o.out;
  }
}

// --check lists the units with their carriers, names a configured unit
// that matches none with the closest one, and asks the server about every
// list's addresses without sending anything.
TEST(TeamReportsE2E, CheckListsTheUnitsAndAsksAboutEveryAddress) {
  ScopedUTC utc;
  const std::string data = unitsSite();
  Site site(data.c_str(), {}, {"--ext", "AUTH PLAIN", "--ext", "8BITMIME", "--refuse-rcpt", "lab@site.example"});
  const Outcome ok = site.check(site.config(std::string(kQuery) + kTeams), march4at6());
  EXPECT_TRUE(has(ok.out, "✅ Units: 5 units among 10 carriers that are not removed; all 4 configured units found\n"
                          "   (no unit): 1 carrier\n"
                          "   'Contractors': 1 carrier\n"
                          "   'Finance': 1 carrier\n"
                          "   'Ops': 2 carriers\n"
                          "   'Research, Lab': 2 carriers\n"
                          "   'Sales': 3 carriers\n"))
      << ok.out;
  EXPECT_TRUE(has(ok.out, "❌ Mail server: 127.0.0.1:" + std::to_string(site.smtp().port()) +
                              ": 1 of 6 addresses refused: 'lab@site.example' (distribution entry 'Ops-and-Lab'): 550 "
                              "5.1.1 <lab@site.example>: Recipient address rejected\n"))
      << ok.out;
  EXPECT_EQ(ok.status, 1);
  EXPECT_TRUE(site.mails().empty());
  const std::string record = site.smtpRecord();
  EXPECT_EQ(record.find("C: DATA"), std::string::npos) << record;
  size_t mailFrom = 0, rset = 0;
  for (size_t at = record.find("C: MAIL FROM:<reports@site.example>"); at != std::string::npos;
       at = record.find("C: MAIL FROM:<reports@site.example>", at + 1))
    ++mailFrom;
  for (size_t at = record.find("C: RSET"); at != std::string::npos; at = record.find("C: RSET", at + 1)) ++rset;
  EXPECT_EQ(mailFrom, 4u) << record;  // smtp.sendto and the three entries
  EXPECT_EQ(rset, 4u) << record;
  EXPECT_TRUE(has(record, "C: RCPT TO:<lab-lead@site.example>")) << record;
  EXPECT_TRUE(has(record, "C: QUIT")) << record;

  std::string typo = std::string(kQuery) + kTeams;
  typo.replace(typo.find("units: [Ops, "), 13, "units: [Opps, ");
  typo.replace(typo.find("[Sales, ops, "), 13, "[Sales, Opps, ");
  const Outcome wrong = site.check(site.config(typo), march4at6());
  EXPECT_TRUE(has(wrong.out, "❌ Units: 5 units among 10 carriers that are not removed; 1 of 4 configured units match "
                             "no carrier: 'Opps' (line 7, closest: 'Ops')\n"))
      << wrong.out;
}

}  // namespace
}  // namespace marvok

#endif
