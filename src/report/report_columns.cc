/*
 * Turns the configuration and the date window into a column layout, and that layout into the
 * header record. reportColumns settles the switches, extra fields and days once; headerRecord and
 * the width methods then only read the result. The cell order in headerRecord and the sums in
 * dayWidth and width describe the same layout, so a new column has to go into both.
 */
#include "report/report_columns.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "report/report.h"
#include "base/text.h"

namespace marvok {

namespace {

// These have their own fixed columns (or none, for the ID) and never appear
// as extra columns, however they are spelled in the configuration.
bool isFixedCarrierField(std::string_view lowered) {
  static constexpr std::array<std::string_view, 5> kFixed = {"objectid", "personnelnr", "lastname",
                                                              "initials", "unit"};
  return std::find(kFixed.begin(), kFixed.end(), lowered) != kFixed.end();
}

// A name absent from the map counts as off; the lookup is by exact spelling, case included.
bool enabled(const std::map<std::string, bool>& switches, const std::string& name) {
  auto it = switches.find(name);
  return it != switches.end() && it->second;
}

}  // namespace

size_t ReportColumns::dayWidth() const {
  size_t w = 1;
  if (showDoors) w += 1 + (doorLocation ? 1 : 0) + (doorSiteID ? 1 : 0);
  if (showLastSeen) w += 1;
  return w;
}

// With 2 extra fields, 5 days, doors with location only, and last seen, a day takes 1 + 2 + 1 = 4
// cells, so the width is 4 + 2 + 20 + 2 = 28.
size_t ReportColumns::width() const {
  return 4 + extraHeaders.size() + days.size() * dayWidth() + 2 + (showAvgFirstSeen ? 1 : 0);
}

ReportColumns reportColumns(const Config& cfg, const CivilDate& startDate, int goback) {
  ReportColumns cols;

  std::vector<std::string> names;
  for (const auto& [name, on] : cfg.CarrierFields) {
    if (on && !isFixedCarrierField(lowerUnicode(name))) names.push_back(name);
  }
  // Sorted before lower-casing, so "Zeta" comes before "alpha". Header and key are then pushed
  // together, which keeps both lists matched by index.
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned
  for (const auto& name : names) {
    cols.extraKeys.push_back(lowerUnicode(name));
    cols.extraHeaders.push_back(name);
  }

  cols.showDoors = cfg.Query.ShowDoors;
  cols.doorLocation = cols.showDoors && enabled(cfg.EntranceFields, "location");
  cols.doorSiteID = cols.showDoors && enabled(cfg.EntranceFields, "siteobjectid");
  cols.showLastSeen = cfg.Query.ShowLastSeen;
  cols.showAvgFirstSeen = cfg.Query.ShowAvgFirstSeen;
  cols.requiredDays = cfg.Query.RequiredDays;

  // The start date is day one; a goback of 0 yields no day groups.
  for (int i = 0; i < goback; ++i) {
    cols.days.push_back(addDays(startDate, i));
    cols.dayNumbers.push_back(daysFromCivil(cols.days.back()));
  }
  return cols;
}

std::vector<std::string> headerRecord(const ReportColumns& cols) {
  std::vector<std::string> h = {"Personnel No", "Lastname", "Initials", "Unit"};
  h.reserve(cols.width());
  h.insert(h.end(), cols.extraHeaders.begin(), cols.extraHeaders.end());
  for (size_t i = 0; i < cols.days.size(); ++i) {
    const size_t n = i + 1;
    h.push_back(fmt::format("Day{} {} First Seen", n, shortEnglishWeekday(cols.days[i])));
    if (cols.showDoors) {
      h.push_back(fmt::format("Day{} First Target Door", n));
      if (cols.doorLocation) h.push_back(fmt::format("Day{} Door Location", n));
      if (cols.doorSiteID) h.push_back(fmt::format("Day{} Door SiteID", n));
    }
    if (cols.showLastSeen) h.push_back(fmt::format("Day{} Last Seen", n));
  }
  h.push_back("Presence Count");
  h.push_back("Met Presence Goal");
  if (cols.showAvgFirstSeen) h.push_back("Avg First Seen Time");
  return h;
}

}  // namespace marvok
