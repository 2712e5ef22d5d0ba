// The report's figures at a glance: the goal, how many employees met it and
// how many were present on each day of the window. One function over the
// report's records, so that every place that shows them (the workbook's
// summary sheet, the e-mail page, a team's report) shows the same numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "base/records.h"
#include "base/timepoint.h"
#include "config/config.h"

namespace marvok {

struct DayPresence {
  CivilDate Day;
  int64_t Present = 0;  // employees of the report present that day
};

struct ReportSummary {
  int64_t RequiredDays = 0;  // the goal: present on this many days of the window
  int64_t GoBackDays = 0;    // the window's length in days (the validated gobackdays)
  int64_t Employees = 0;     // rows of the report
  int64_t MetGoal = 0;
  int64_t MissedGoal = 0;
  std::vector<DayPresence> Days;  // one per day of the window, in order
};

// Counts the employees the report lists: those with details and an activity
// record (the others are left out of the report too); goal met as in the
// report's column.
// REQUIRES: goback >= 0
ReportSummary summarizeReport(const Config& cfg, const EmployeeMap& employees, const ActivityMap& activity,
                              const CivilDate& startDate, int goback);

}  // namespace marvok
