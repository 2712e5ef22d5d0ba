// A report of some units only: the employees of the run whose unit is one of
// a set (config/unit_match.h), built by the same report builder and counted
// by the same summary as the whole-site report. Built in memory, never saved.
#pragma once

#include <string>

#include "base/records.h"
#include "base/status.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "config/unit_match.h"
#include "report/report_summary.h"

namespace marvok {

// The employees of `employees` whose unit is in `units`.
EmployeeMap employeesOfUnits(const EmployeeMap& employees, const UnitSet& units);

// All of `a` and `b` (the carriers with activity and those without).
EmployeeMap unionOf(const EmployeeMap& a, const EmployeeMap& b);

struct TeamReport {
  EmployeeMap Employees;  // those the report lists
  std::string Csv;        // the report bytes
  ReportSummary Summary;
};

// The report of `employees` as buildEmployeeCentricCSV makes it, with its
// summary. REQUIRES: goback >= 0.
Result<TeamReport> buildTeamReport(const Config& cfg, EmployeeMap employees, const ActivityMap& activity,
                                   const CivilDate& startDate, const CivilDate& endDateInclusive, int goback);

}  // namespace marvok
