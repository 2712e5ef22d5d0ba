/*
 * Sets up the days of the window first, then goes through the employees once, adding to the day
 * counts and the goal counts in the same pass.
 */
#include "report/report_summary.h"

namespace marvok {

ReportSummary summarizeReport(const Config& cfg, const EmployeeMap& employees, const ActivityMap& activity,
                              const CivilDate& startDate, int goback) {
  ReportSummary s;
  s.RequiredDays = cfg.Query.RequiredDays;
  s.GoBackDays = goback;
  std::vector<int64_t> dayNumbers;
  for (int i = 0; i < goback; ++i) {
    s.Days.push_back(DayPresence{addDays(startDate, i), 0});
    dayNumbers.push_back(daysFromCivil(s.Days.back().Day));
  }
  for (const auto& [id, employee] : employees) {
    if (!employee) continue;
    const auto act = activity.find(id);
    if (act == activity.end()) continue;
    int64_t present = 0;
    // dayNumbers[i] and s.Days[i] stand for the same day, so one index serves both.
    for (size_t i = 0; i < dayNumbers.size(); ++i) {
      const DailyActivity* day = act->second.ActivityData.find(dayNumbers[i]);
      if (day && day->Present) {
        ++present;
        ++s.Days[i].Present;
      }
    }
    ++s.Employees;
    // With RequiredDays 0 an employee with no present day meets the goal too.
    if (present >= s.RequiredDays) {
      ++s.MetGoal;
    } else {
      ++s.MissedGoal;
    }
  }
  return s;
}

}  // namespace marvok
