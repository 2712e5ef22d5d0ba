// A report of some units only: the employees of the run whose unit is one of
// a set (config/unit_match.h), built by the same report builders (the CSV
// and, when report.formats names it, the workbook) and counted by the same
// summary as the whole-site report. Built in memory, never saved.
#pragma once

#include <ctime>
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

struct TeamReportInput {
  const Config* Cfg = nullptr;
  EmployeeMap Employees;  // those the report is of
  const ActivityMap* Activity = nullptr;
  CivilDate StartDate;
  CivilDate EndDateInclusive;
  int GoBack = 0;            // the validated gobackdays
  std::string Title;         // the e-mail's subject: the workbook's title
  std::string CustomerName;  // the workbook's company
  std::time_t Created = 0;   // the run's time
};

struct TeamReport {
  EmployeeMap Employees;  // those the report lists
  std::string Csv;        // the CSV's bytes; empty when report.formats has no csv
  std::string Workbook;   // the workbook's bytes; empty when report.formats has no xlsx
  ReportSummary Summary;
};

// The report of in.Employees in each format of report.formats, with its
// summary. REQUIRES: in.Cfg and in.Activity are set; in.GoBack >= 1.
Result<TeamReport> buildTeamReport(TeamReportInput in);

}  // namespace marvok
