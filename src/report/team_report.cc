/*
 * Picks and merges employee maps, and builds one report in memory from such a map. CSV, workbook
 * and summary all read the same r.Employees, and the first builder to fail ends the build with its
 * status.
 */
#include "report/team_report.h"

#include "report/report.h"
#include "report/report_workbook.h"

namespace marvok {

EmployeeMap employeesOfUnits(const EmployeeMap& employees, const UnitSet& units) {
  EmployeeMap out;
  for (const auto& [id, e] : employees)
    if (e && units.contains(e->field("unit"))) out.emplace(id, e);
  return out;
}

EmployeeMap unionOf(const EmployeeMap& a, const EmployeeMap& b) {
  EmployeeMap out = a;
  // emplace keeps an entry that is already there, so for an id in both maps the record of `a`
  // stays.
  for (const auto& [id, e] : b) out.emplace(id, e);
  return out;
}

Result<TeamReport> buildTeamReport(TeamReportInput in) {
  const Config& cfg = *in.Cfg;
  TeamReport r;
  // Leaves in.Employees moved from: everything below has to read r.Employees.
  r.Employees = std::move(in.Employees);
  const bool wantCsv = cfg.Report.writes(ReportFormat::Csv);
  if (wantCsv) {
    Result<std::string> csv =
        buildEmployeeCentricCSV(cfg, r.Employees, *in.Activity, in.StartDate, in.EndDateInclusive, in.GoBack);
    if (!csv.ok()) return csv.status();
    r.Csv = std::move(csv).value();
  }
  if (cfg.Report.writes(ReportFormat::Xlsx)) {
    WorkbookInput book;
    book.Cfg = &cfg;
    // Borrowed, not copied: r outlives the call.
    book.Employees = &r.Employees;
    book.Activity = in.Activity;
    book.StartDate = in.StartDate;
    book.EndDateInclusive = in.EndDateInclusive;
    book.GoBack = in.GoBack;
    book.Title = in.Title;
    book.CustomerName = in.CustomerName;
    book.Created = in.Created;
    book.LogSkips = !wantCsv;
    Result<std::string> bytes = buildReportWorkbook(book);
    if (!bytes.ok()) return bytes.status();
    r.Workbook = std::move(bytes).value();
  }
  r.Summary = summarizeReport(cfg, r.Employees, *in.Activity, in.StartDate, in.GoBack);
  return r;
}

}  // namespace marvok
