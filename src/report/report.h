// The employee-centric CSV report: one row per employee, sorted by name, with
// a group of columns per day of the window, the presence count, whether the
// presence goal was met and, optionally, the average first-seen time.
#pragma once

#include <string>

#include "config/config.h"
#include "base/records.h"
#include "base/status.h"
#include "base/timepoint.h"

namespace marvok {

// Builds the report bytes in memory. `activity` is the carrier ID ->
// activity map the queries filled; employees missing from either map are
// left out with a warning in the run log. Errors only when the record
// writer fails on the header or leaves an error behind at the end.
// REQUIRES: goback >= 0 (the run passes its validated 1..365).
Result<std::string> buildEmployeeCentricCSV(const Config& cfg, const EmployeeMap& relevantEmployees,
                                            const ActivityMap& activity, const CivilDate& startDate,
                                            const CivilDate& endDateInclusive, int goback);

// "Sun" .. "Sat".
std::string shortEnglishWeekday(const CivilDate& day);

// The name shown in warnings: "Last, Initials", or whichever of the two
// exists, else "[PNr: ...]", "[ID: ...]", "[No Identifier]"; a null
// employee is "[Unknown Employee]".
std::string empName(const Employee* e);

}  // namespace marvok
