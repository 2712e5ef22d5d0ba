// The employee-centric CSV report: one row per employee, sorted by name, with
// a group of columns per day of the window, the presence count, whether the
// presence goal was met and, optionally, the average first-seen time.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "base/records.h"
#include "base/status.h"
#include "base/timepoint.h"
#include "report/report_columns.h"

namespace marvok {

// Builds the report bytes in memory. `activity` is the carrier ID ->
// activity map the queries filled; employees missing from either map are
// left out with a warning in the run log. Errors only when the record
// writer fails on the header or leaves an error behind at the end.
// REQUIRES: goback >= 0 (the run passes its validated 1..365).
Result<std::string> buildEmployeeCentricCSV(const Config& cfg, const EmployeeMap& relevantEmployees,
                                            const ActivityMap& activity, const CivilDate& startDate,
                                            const CivilDate& endDateInclusive, int goback);

// Receives one row of the report: the employee, the carrier ID and the
// row's cells, exactly as the CSV writes them (the vector is reused).
using ReportRowSink =
    std::function<void(const Employee& e, const std::string& id, const std::vector<std::string>& row)>;

// Hands every row of the report to `sink` in the report's order: the rows,
// order and cells of the CSV, for every writer of the report. With
// `logSkips` the employees left out are warned about in the run log (the
// first writer of a run does it, so that each warning appears once).
void forEachReportRow(const ReportColumns& cols, const EmployeeMap& employees, const ActivityMap& activity,
                      bool logSkips, const ReportRowSink& sink);

// "Sun" .. "Sat".
std::string shortEnglishWeekday(const CivilDate& day);

// The name shown in warnings: "Last, Initials", or whichever of the two
// exists, else "[PNr: ...]", "[ID: ...]", "[No Identifier]"; a null
// employee is "[Unknown Employee]".
std::string empName(const Employee* e);

}  // namespace marvok
