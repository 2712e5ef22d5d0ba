#include "db/activity_recorder.h"

#include <iterator>

#include "base/log.h"

namespace marvok {

namespace {

// "HH:MM:SS" of a stored wall clock.
struct Clock {
  const LocalDateTime& t;
};

}  // namespace
}  // namespace marvok

template <>
struct fmt::formatter<marvok::Clock> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const marvok::Clock& c, Context& ctx) const {
    return fmt::format_to(ctx.out(), "{:02d}:{:02d}:{:02d}", c.t.Hour, c.t.Minute, c.t.Second);
  }
};

namespace marvok {

template <typename... Args>
void ActivityRecorder::trace(fmt::format_string<Args...> format, Args&&... args) {
  line_.clear();
  line_.append(prefix_);
  fmt::format_to(std::back_inserter(line_), format, std::forward<Args>(args)...);
  logToFile(std::string_view(line_.data(), line_.size()));
}

void ActivityRecorder::record(const ActivityRow& row) {
  if (!row.carrierID || !row.eventDate) {
    logToFile("  [fetchActivityAndEmployees] ⚠️ Skipping event row with NULL carrierid or event_date.");
    return;
  }
  const std::string_view cid = *row.carrierID;
  // Rows come ordered by carrier, so the last row's carrier is the usual one.
  if (!current_ || current_->EmployeeID != cid) {
    if (current_) current_->ActivityData.shrinkToFit();
    const std::string id(cid);
    auto it = activity_.find(id);
    if (it == activity_.end()) {
      EmployeeActivity fresh;
      fresh.EmployeeID = id;
      it = activity_.emplace(id, std::move(fresh)).first;
      relevant_.push_back(id);
    }
    current_ = &it->second;
  }

  const CivilDate date = row.eventDate->Date();
  prefix_.clear();
  fmt::format_to(std::back_inserter(prefix_), "    [Trace] Emp {}, Day {:04d}-{:02d}-{:02d}: ", cid, date.Year,
                 date.Month, date.Day);

  DailyActivity day;
  day.Present = 1;
  if (cfg_.Query.FirstSeenGlobal) {
    if (row.globalFirst) {
      day.FirstSeen = TimeOfDay::Of(*row.globalFirst);
      trace("Using GLOBAL FirstSeen: {}", Clock{*row.globalFirst});
    } else {
      trace("GLOBAL FirstSeen is NULL");
    }
  } else if (row.targetFirst) {
    day.FirstSeen = TimeOfDay::Of(*row.targetFirst);
    trace("Using TARGET FirstSeen: {}", Clock{*row.targetFirst});
  } else {
    trace("TARGET FirstSeen is NULL (unexpected, might use global as fallback or leave zero)");
    if (row.globalFirst) {
      day.FirstSeen = TimeOfDay::Of(*row.globalFirst);
      trace("Fallback to GLOBAL FirstSeen: {}", Clock{*row.globalFirst});
    }
  }
  if (row.globalLast) {
    day.LastSeen = TimeOfDay::Of(*row.globalLast);
    trace("Using GLOBAL LastSeen: {}", Clock{*row.globalLast});
  } else {
    trace("GLOBAL LastSeen is NULL");
  }
  day.FirstDoor = row.door;
  const std::string& doorName = activity_.Doors.at(row.door).Name;
  if (!doorName.empty()) {
    trace("First Target Door: {} (ID: {})", doorName, row.firstTargetEntranceID.value_or(""));
  } else if (row.firstTargetEntranceID) {
    trace("First Target Door ID: {} (Name/details not fetched or NULL)", *row.firstTargetEntranceID);
  } else {
    trace("No First Target Door ID found (unexpected)");
  }
  current_->ActivityData[date] = day;
}

void ActivityRecorder::finish() {
  if (current_) current_->ActivityData.shrinkToFit();
}

}  // namespace marvok
