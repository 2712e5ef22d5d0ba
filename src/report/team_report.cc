#include "report/team_report.h"

#include "report/report.h"

namespace marvok {

EmployeeMap employeesOfUnits(const EmployeeMap& employees, const UnitSet& units) {
  EmployeeMap out;
  for (const auto& [id, e] : employees)
    if (e && units.contains(e->field("unit"))) out.emplace(id, e);
  return out;
}

EmployeeMap unionOf(const EmployeeMap& a, const EmployeeMap& b) {
  EmployeeMap out = a;
  for (const auto& [id, e] : b) out.emplace(id, e);
  return out;
}

Result<TeamReport> buildTeamReport(const Config& cfg, EmployeeMap employees, const ActivityMap& activity,
                                   const CivilDate& startDate, const CivilDate& endDateInclusive, int goback) {
  Result<std::string> csv = buildEmployeeCentricCSV(cfg, employees, activity, startDate, endDateInclusive, goback);
  if (!csv.ok()) return csv.status();
  TeamReport r;
  r.Summary = summarizeReport(cfg, employees, activity, startDate, goback);
  r.Employees = std::move(employees);
  r.Csv = std::move(csv).value();
  return r;
}

}  // namespace marvok
