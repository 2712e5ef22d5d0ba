// Writes the report of a small, awkward site in both formats, for the tests
// in which real spreadsheet readers judge the files: accents, ";" and '"',
// a leading space, a line break in a name, personnel numbers that look like
// numbers, names that look like formulas, a day whose time is unknown.
//
// Usage: marvok-report-fixture OUTDIR [LOGFILE]
// Writes OUTDIR/report.csv and OUTDIR/report.xlsx; exit status 0 when both
// were written.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "base/log.h"
#include "base/records.h"
#include "report/report.h"
#include "report/report_workbook.h"
#include "support/report_site.h"

namespace {

using namespace marvok;

// The date is fixed, so times filed under 3 March carry 2 March as well; the ActivityData key
// tells which day an entry belongs to.
LocalDateTime at(int h, int m, int s) { return testing::clockAt(CivilDate{2025, 3, 2}, h, m, s); }

// Binary mode keeps the workbook's bytes and the CSV's line ends unchanged. The flush comes before
// the state is read, so a buffered write that fails still gives false, as does a file that could
// not be opened.
bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

}  // namespace

// Both reports are built in memory before either is written, so a failed build leaves no new
// report file. OUTDIR must exist already, since ofstream creates no directories.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: marvok-report-fixture OUTDIR [LOGFILE]\n";
    return 2;
  }
  const std::string dir = argv[1];
  if (!openLogFile(argc > 2 ? argv[2] : dir + "/fixture-log.txt").ok()) return 1;

  Config cfg;
  // Two days, matching day1 to day2 inclusive and the 2 handed to both builders.
  cfg.Query.GoBackDays = 2;
  cfg.Query.RequiredDays = 2;
  cfg.Query.ShowDoors = true;
  cfg.Query.ShowLastSeen = true;
  cfg.Query.ShowAvgFirstSeen = true;
  cfg.Doors = {"Main Entrance", "Staff Gate"};
  cfg.CarrierFields = {{"personnelnr", true}, {"lastname", true}, {"initials", true}, {"unit", true},
                       {"email", true}};
  cfg.EntranceFields = {{"location", true}};
  cfg.Report.CustomerName = "Acme Österreich; \"Süd\"";

  testing::ReportSite s;
  const CivilDate day1{2025, 3, 2}, day2{2025, 3, 3};
  // Read as a number, 00114 would lose its zeros. Each reference from add() is last used before
  // the next add(), so it does not matter whether adding moves earlier employees.
  EmployeeActivity& a = s.add("1", {{"personnelnr", "00114"}, {"lastname", "Fernández"}, {"initials", "J."},
                                    {"unit", "R&D; Lab"}, {"email", "j@x.example"}});
  a.ActivityData[day1] = s.seen(at(8, 5, 59), at(17, 0, 0), "Main Entrance", "Hall A, 2nd floor", "7");
  // With 8:05:59 the day before, the mean of the two first times is exactly 8:18:00.
  a.ActivityData[day2] = s.seen(at(8, 30, 1), at(16, 59, 59), "Staff Gate", "Gate \"B\"", "7");
  EmployeeActivity& b = s.add("2", {{"personnelnr", "1E5"}, {"lastname", "Ångström"}, {"initials", "Ä."},
                                    {"unit", " Lead"}, {"email", ""}});
  b.ActivityData[day2] = s.seen(LocalDateTime{}, at(12, 0, 0), "Main Entrance", "Hall A, 2nd floor", "7");
  EmployeeActivity& c = s.add("3", {{"personnelnr", "P3"}, {"lastname", "=HYPERLINK(\"http://x.example\",\"y\")"},
                                    {"initials", "=1+1"}, {"unit", "+Vos"}, {"email", "-Smit"}});
  c.ActivityData[day1] = s.seen(at(23, 59, 59), LocalDateTime{}, "Staff Gate", "", "7");
  EmployeeActivity& d = s.add("4", {{"personnelnr", "-7"}, {"lastname", "@Meijer"}, {"initials", "K."},
                                    {"unit", "Line\nBreak"}, {"email", "\tx"}});
  // A real midnight, which must stay distinct from the unknown time given as LocalDateTime{}
  // above.
  d.ActivityData[day1] = s.seen(at(0, 0, 0), at(0, 1, 0), "Main Entrance", "Hall A, 2nd floor", "7");
  d.ActivityData[day2] = s.seen(at(7, 0, 0), at(19, 45, 30), "Main Entrance", "Hall A, 2nd floor", "7");

  Result<std::string> csv = buildEmployeeCentricCSV(cfg, s.employees, s.activity, day1, day2, 2);
  if (!csv.ok()) {
    std::cerr << "CSV: " << csv.status().message() << "\n";
    return 1;
  }
  WorkbookInput in;
  // The input holds pointers, so cfg and s must live until buildReportWorkbook() returns.
  in.Cfg = &cfg;
  in.Employees = &s.employees;
  in.Activity = &s.activity;
  in.StartDate = day1;
  in.EndDateInclusive = day2;
  in.GoBack = 2;
  in.Title = "Marvok Door Activity Report: 2025-03-02 - 2025-03-03";
  in.CustomerName = cfg.Report.CustomerName;
  in.Created = 1741068000;  // 2025-03-04 06:00:00 UTC
  Result<std::string> book = buildReportWorkbook(in);
  if (!book.ok()) {
    std::cerr << "workbook: " << book.status().message() << "\n";
    return 1;
  }
  closeLogFile();
  // A failed CSV write skips the workbook; a failed workbook write leaves the CSV behind.
  return writeFile(dir + "/report.csv", csv.value()) && writeFile(dir + "/report.xlsx", book.value()) ? 0 : 1;
}
