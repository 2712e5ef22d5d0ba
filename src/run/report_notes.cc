/*
 * Turns data the run has already gathered into warning text and page figures, handing everything
 * back to the caller without printing or logging.
 */
#include "run/report_notes.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace marvok {

std::optional<std::string> doorsNotFoundWarning(const std::vector<std::string>& missing) {
  if (missing.empty()) return std::nullopt;
  std::vector<std::string> quoted;
  for (const auto& name : missing) quoted.push_back("'" + name + "'");
  return fmt::format("⚠️ Doors not found in the database (the report misses the people who used only these): {}",
                     join(quoted, ", "));
}

std::optional<std::string> carriersLeftOutWarning(const ActivityMap& activity, size_t maxIds) {
  std::vector<std::string> ids;
  for (const auto& [id, act] : activity)
    if (!act.Details) ids.push_back(id);
  if (ids.empty()) return std::nullopt;
  // The IDs sort as text, so "1000" comes before "101"; sorting before the cut decides which ones
  // are named.
  std::sort(ids.begin(), ids.end());
  // Counted before the list is shortened: 12 IDs with a limit of 10 still read "12 carriers", then
  // ten IDs and ", ...".
  const size_t total = ids.size();
  const bool cut = total > maxIds;
  if (cut) ids.resize(maxIds);
  const std::string carriers = fmt::format("{} carrier{}", total, total == 1 ? "" : "s");
  return fmt::format(
      "⚠️ {} with activity in the period left out of the report: removed, or missing in the carrier table "
      "(IDs: {}{})",
      carriers, join(ids, ", "), cut ? ", ..." : "");
}

PageSummary pageSummaryOf(const ReportSummary& s) {
  // Filled by position, so the order must match PageSummary's fields; Days starts empty.
  PageSummary page{s.RequiredDays, s.GoBackDays, s.Employees, s.MetGoal, s.MissedGoal, {}};
  for (const DayPresence& d : s.Days) page.Days.push_back(PageSummary::Day{d.Day, d.Present});
  return page;
}

}  // namespace marvok
