// Which columns the report has, worked out once from the configuration and
// the window, so that the header and every row follow the same layout.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "base/timepoint.h"

namespace marvok {

struct ReportColumns {
  // Carrier fields beyond the four fixed ones, in ascending byte order of
  // their configured names: the header text and the employee field key.
  std::vector<std::string> extraHeaders;
  std::vector<std::string> extraKeys;  // lower-cased names

  bool showDoors = false;
  bool doorLocation = false;  // only counts when showDoors
  bool doorSiteID = false;    // only counts when showDoors
  bool showLastSeen = false;
  bool showAvgFirstSeen = false;
  int64_t requiredDays = 0;

  std::vector<CivilDate> days;       // startDate, startDate + 1, ...
  std::vector<int64_t> dayNumbers;  // the same days as days since 1970-01-01

  // Cells per day group: first seen, door cells, last seen.
  size_t dayWidth() const;
  // Fields in every record.
  size_t width() const;
};

// REQUIRES: goback >= 0
ReportColumns reportColumns(const Config& cfg, const CivilDate& startDate, int goback);

// The header record for `cols`.
std::vector<std::string> headerRecord(const ReportColumns& cols);

}  // namespace marvok
