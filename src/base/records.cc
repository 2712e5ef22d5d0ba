/*
 * Keeps a run's carrier days compact and looks them up again. Door texts are stored once in a
 * table and named by index, while a carrier's days sit in a vector at the day number minus the
 * first day's. Writing through the index operator can widen that span; find only reads it. Slots
 * created to fill gaps stay out of the count and the date list until their Present bit is set.
 */
#include "base/records.h"

#include <fmt/format.h>

#include <algorithm>

namespace marvok {

DoorMap targetDoorMap;
ActivityMap employeeActivityMap;

const std::string& Employee::field(const std::string& name) const {
  static const std::string empty;
  auto it = Fields.find(name);
  return it == Fields.end() ? empty : it->second;
}

TimeOfDay TimeOfDay::Of(const LocalDateTime& t) {
  // Midnight gives Seconds 0, so none needs the separate default of -1.
  if (t.IsZero()) return TimeOfDay{};
  return TimeOfDay{t.SecondsOfDay()};
}

std::string formatHHMMSS(TimeOfDay t) { return fmt::format("{:02d}:{:02d}:{:02d}", t.Hour(), t.Minute(), t.Second()); }

uint32_t DoorTable::intern(const DoorDetails& d) {
  std::string key;
  key.reserve(d.Name.size() + d.Location.size() + d.SiteID.size() + 3);
  for (const std::string* s : {&d.Name, &d.Location, &d.SiteID}) {
    key += *s;
    // The NUL after each text keeps "ab" + "c" apart from "a" + "bc".
    key += '\0';
  }
  auto [it, added] = byKey_.try_emplace(std::move(key), static_cast<uint32_t>(doors_.size()));
  if (added) {
    if (doors_.size() >= kNone) {
      // More distinct doors than an index can name: cannot happen on a real
      // site; the day then shows no door rather than a wrong one.
      byKey_.erase(it);
      return kNone;
    }
    doors_.push_back(d);
  }
  return it->second;
}

const DoorDetails& DoorTable::at(uint32_t index) const {
  static const DoorDetails none;
  return index < doors_.size() ? doors_[index] : none;
}

// With firstDay_ 100 and three slots, day 98 puts two slots in front and day 105 then grows the
// vector to eight. Either step can move the slots, so a reference returned earlier must not be
// used after another call.
DailyActivity& DayActivities::operator[](const CivilDate& date) {
  const int64_t day = daysFromCivil(date);
  if (slots_.empty()) {
    firstDay_ = day;
    slots_.resize(1);
  } else if (day < firstDay_) {
    slots_.insert(slots_.begin(), static_cast<size_t>(firstDay_ - day), DailyActivity{});
    firstDay_ = day;
  } else if (day - firstDay_ >= static_cast<int64_t>(slots_.size())) {
    slots_.resize(static_cast<size_t>(day - firstDay_ + 1));
  }
  return slots_[static_cast<size_t>(day - firstDay_)];
}

const DailyActivity* DayActivities::find(int64_t day) const {
  const int64_t i = day - firstDay_;
  if (slots_.empty() || i < 0 || i >= static_cast<int64_t>(slots_.size())) return nullptr;
  return &slots_[static_cast<size_t>(i)];
}

size_t DayActivities::size() const {
  return static_cast<size_t>(std::count_if(slots_.begin(), slots_.end(), [](const DailyActivity& d) { return d.Present; }));
}

std::vector<CivilDate> DayActivities::presentDays() const {
  std::vector<CivilDate> out;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].Present) out.push_back(civilFromDays(firstDay_ + static_cast<int64_t>(i)));
  }
  return out;
}

}  // namespace marvok
