// The page's "Summary" section: the goal, how many employees met it, and
// the presence over the window as horizontal bars. The bars are table cells
// with bgcolor, widths and inline styles only, because Outlook lays out
// HTML mail with Word's engine (no images, scripts, flex or grid, and no
// style a large client drops), so every reader sees the same bars.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/timepoint.h"

namespace marvok {

// The figures the section shows, as the report's summary gives them.
struct PageSummary {
  int64_t RequiredDays = 0;
  int64_t GoBackDays = 0;
  int64_t Employees = 0;
  int64_t MetGoal = 0;
  int64_t MissedGoal = 0;
  struct Day {
    CivilDate Date;
    int64_t Present = 0;
  };
  std::vector<Day> Days;  // one per day of the window, in order
};

// Windows longer than this show one bar per week (its average) instead of
// one per day.
inline constexpr size_t kMaxDailyBars = 31;
// The length of a bar whose count is every employee of the report.
inline constexpr int kBarPixels = 300;

// The bar length in pixels for `value` of `employees` (0 when there are none).
int barPixels(double value, int64_t employees);

// The section, from its "<h2>Summary</h2>" heading to the end of its table.
std::string summarySection(const PageSummary& s);

}  // namespace marvok
