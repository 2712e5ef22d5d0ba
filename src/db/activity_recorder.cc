/*
 * Each query row becomes one day of its carrier, with the choice of times logged on the way.
 * record() finds or creates the carrier in the shared map, builds the row's log prefix, fills the
 * day and stores it under its date; trace() puts that prefix before its message, so the prefix has
 * to be complete first. current_ keeps the address of a map entry between calls, so that entry
 * must not be moved or erased while rows come in. finish() belongs after the last row.
 */
#include "db/activity_recorder.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/log.h"

namespace marvok {

namespace {

// Digits written by hand: a few million of them go into a large run's log.
void appendDigits(fmt::memory_buffer& out, int value, int width) {
  // A 32-bit int has at most ten digits, so twelve places are enough. They fill from the lowest
  // digit up and are written out backwards: 3 with width 2 stores '3', gets one '0' in front and
  // comes out as 03.
  char digits[12];
  int n = 0;
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 12);
  if (value < 0) {
    // Not from a database date; the general formatter shows it as it is.
    fmt::format_to(std::back_inserter(out), "{:0{}d}", value, width);
    return;
  }
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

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
    char text[9] = {static_cast<char>('0' + c.t.Hour / 10 % 10),   static_cast<char>('0' + c.t.Hour % 10), ':',
                    static_cast<char>('0' + c.t.Minute / 10 % 10), static_cast<char>('0' + c.t.Minute % 10), ':',
                    static_cast<char>('0' + c.t.Second / 10 % 10), static_cast<char>('0' + c.t.Second % 10)};
    // The array holds two digits for each part, so 7:05:09 becomes 07:05:09. A part outside 0 to
    // 99 does not fit that form and goes through the general formatter.
    if (c.t.Hour < 0 || c.t.Hour > 99 || c.t.Minute < 0 || c.t.Minute > 99 || c.t.Second < 0 || c.t.Second > 99) {
      return fmt::format_to(ctx.out(), "{:02d}:{:02d}:{:02d}", c.t.Hour, c.t.Minute, c.t.Second);
    }
    return std::copy(text, text + 8, ctx.out());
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
    // The days of the previous carrier give back their spare room when another carrier follows. If
    // that carrier comes again, the lookup finds its entry, so relevant_ doesn't list it twice.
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
  // Built once here because the row writes three or four trace lines with it.
  prefix_.clear();
  constexpr std::string_view kEmp = "    [Trace] Emp ";
  prefix_.append(kEmp.data(), kEmp.data() + kEmp.size());
  prefix_.append(cid.data(), cid.data() + cid.size());
  constexpr std::string_view kDay = ", Day ";
  prefix_.append(kDay.data(), kDay.data() + kDay.size());
  appendDigits(prefix_, date.Year, 4);
  prefix_.push_back('-');
  appendDigits(prefix_, date.Month, 2);
  prefix_.push_back('-');
  appendDigits(prefix_, date.Day, 2);
  prefix_.push_back(':');
  prefix_.push_back(' ');

  DailyActivity day;
  day.Present = 1;
  // With this setting a missing global time leaves FirstSeen at its default; only the target
  // setting has a second choice, the global time.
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
  // A row without door details arrives with kNone, and at() is called with that too, so the table
  // has to answer for it.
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
