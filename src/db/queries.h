// The three read-only queries against the access-control database: target
// door lookup, daily activity per carrier and day, and carrier details.
// They log their progress to the run log and fill the run-wide maps of
// base/records.h.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "config/config.h"
#include "base/records.h"
#include "base/status.h"
#include "base/timepoint.h"

namespace marvok {

// How long each step may take, counted from its start and including the
// connect and login. The activity query's deadline also covers the reading
// of its rows. Tests shorten them.
struct DbDeadlines {
  std::chrono::milliseconds DoorLookup{30000};
  std::chrono::milliseconds Activity{180000};
  std::chrono::milliseconds Carrier{120000};
  // The carriers that are not removed (report.includeabsent, --check's units).
  std::chrono::milliseconds Carriers{120000};
};

// Resolves cfg.Doors to the IDs of the doors that exist and are not removed,
// in row order; replaces targetDoorMap with ID -> name of those found.
Result<std::vector<std::string>> fetchTargetDoorIDs(const Config& cfg, const DbDeadlines& deadlines = {});

// The configured door names that the last fetchTargetDoorIDs did not find
// (compared as a case-insensitive collation compares them), in configured
// order: the report misses the people of these doors.
std::vector<std::string> doorsNotFound(const Config& cfg);

// Replaces employeeActivityMap with one DailyActivity per carrier and day
// with target-door activity in [startDate, endDateExclusive), then fetches
// the configured carrier columns of those carriers on the same connection,
// links them as Details and returns them by carrier ID.
Result<EmployeeMap> fetchActivityAndEmployees(const Config& cfg, const std::vector<std::string>& targetDoorIDs,
                                              const ZonedTime& startDate, const ZonedTime& endDateExclusive,
                                              const DbDeadlines& deadlines = {});

}  // namespace marvok
