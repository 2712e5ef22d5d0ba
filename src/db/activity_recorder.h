// Turns the rows of the activity query into the carriers' DailyActivity
// records, with the trace lines in the run log that show how first and last
// seen were chosen. Built for hundreds of thousands of rows: a row costs no
// allocation once the carrier and its door are known.
#pragma once

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "base/records.h"
#include "base/timepoint.h"

namespace marvok {

// One row of the activity query; the texts are views that need to live only
// until record() returns.
struct ActivityRow {
  std::optional<std::string_view> carrierID;
  std::optional<LocalDateTime> eventDate;
  std::optional<LocalDateTime> globalFirst, globalLast, targetFirst;
  std::optional<std::string_view> firstTargetEntranceID;
  uint32_t door = DoorTable::kNone;  // the row's door details in the map's Doors
};

class ActivityRecorder {
 public:
  // REQUIRES: `activity` outlives the recorder.
  ActivityRecorder(const Config& cfg, ActivityMap& activity) : cfg_(cfg), activity_(activity) {}

  // Records the row as its carrier's day (a later row of the same carrier
  // and day replaces it), or logs why it is skipped.
  void record(const ActivityRow& row);
  // Gives back the room the last carrier's days grew into.
  void finish();

  // Carrier IDs in the order of their first row.
  const std::vector<std::string>& relevant() const { return relevant_; }

 private:
  template <typename... Args>
  void trace(fmt::format_string<Args...> format, Args&&... args);

  const Config& cfg_;
  ActivityMap& activity_;
  std::vector<std::string> relevant_;
  EmployeeActivity* current_ = nullptr;  // the carrier of the last row
  fmt::memory_buffer prefix_;            // "    [Trace] Emp ID, Day YYYY-MM-DD: "
  fmt::memory_buffer line_;
};

}  // namespace marvok
