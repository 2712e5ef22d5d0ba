// The activity records that the database queries fill and the report reads,
// and the two run-wide maps that own them. A dense site has hundreds of
// thousands of carrier-days, so a day is a few integers: times of day in
// seconds, the first door as an index into the door details held once per
// door, and one slot per calendar day instead of a map node per day.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/timepoint.h"

namespace marvok {

// One carrier's details; Fields is keyed by lower-cased column name and
// holds display text. A missing key reads as the empty text.
struct Employee {
  std::string ObjectID;
  std::unordered_map<std::string, std::string> Fields;

  const std::string& field(const std::string& name) const;
};

// A wall-clock time of day to the second, or none (the "zero" time).
struct TimeOfDay {
  int32_t Seconds = -1;  // since midnight; negative for none

  // The time of day of `t`, or none for the zero date-time.
  static TimeOfDay Of(const LocalDateTime& t);
  bool IsZero() const { return Seconds < 0; }
  int Hour() const { return Seconds / 3600; }
  int Minute() const { return Seconds / 60 % 60; }
  int Second() const { return Seconds % 60; }
  int SecondsOfDay() const { return Seconds; }
};

// "HH:MM:SS" of a time of day that is not zero.
std::string formatHHMMSS(TimeOfDay t);

// The details of one door as the activity query gave them ("" for NULL).
struct DoorDetails {
  std::string Name;
  std::string Location;
  std::string SiteID;

  bool operator==(const DoorDetails&) const = default;
};

// Every distinct DoorDetails of a run, each held once and named by its index.
class DoorTable {
 public:
  static constexpr uint32_t kNone = 0x7FFFFFFF;

  // The index of `d`, adding it when it is new.
  uint32_t intern(const DoorDetails& d);
  // REQUIRES: index came from intern() on this table, or is kNone (the empty details).
  const DoorDetails& at(uint32_t index) const;
  size_t size() const { return doors_.size(); }

 private:
  std::vector<DoorDetails> doors_;
  std::unordered_map<std::string, uint32_t> byKey_;  // the three texts, each ended by a NUL
};

// One carrier on one calendar day.
struct DailyActivity {
  TimeOfDay FirstSeen;  // zero when the database gave none
  TimeOfDay LastSeen;   // zero when the database gave none
  uint32_t FirstDoor : 31 = DoorTable::kNone;  // in ActivityMap::Doors
  uint32_t Present : 1 = 0;
};

// A carrier's days: one slot per calendar day from its earliest to its
// latest day with activity; days in between that had none are not Present.
class DayActivities {
 public:
  // The slot of `day`, added (not Present) when it is outside the span.
  DailyActivity& operator[](const CivilDate& day);
  // The slot of `day`, or null when `day` is outside the span.
  const DailyActivity* find(const CivilDate& day) const { return find(daysFromCivil(day)); }
  // The same by days since 1970-01-01.
  const DailyActivity* find(int64_t day) const;
  // Number of Present days.
  size_t size() const;
  // The Present days in calendar order.
  std::vector<CivilDate> presentDays() const;
  // Gives back room the span grew into but did not use.
  void shrinkToFit() { slots_.shrink_to_fit(); }

 private:
  int64_t firstDay_ = 0;  // days since 1970-01-01 of slots_[0]
  std::vector<DailyActivity> slots_;
};

struct EmployeeActivity {
  std::string EmployeeID;
  DayActivities ActivityData;
  std::shared_ptr<const Employee> Details;  // null until linked
};

using EmployeeMap = std::unordered_map<std::string, std::shared_ptr<const Employee>>;
using DoorMap = std::unordered_map<std::string, std::string>;

// Carrier ID -> activity, with the door details the days refer to.
struct ActivityMap : std::unordered_map<std::string, EmployeeActivity> {
  DoorTable Doors;
};

// Run-wide state: door ID -> name of the target doors found, and carrier ID
// -> activity. Each is replaced by a new empty map when its query starts.
extern DoorMap targetDoorMap;
extern ActivityMap employeeActivityMap;

}  // namespace marvok
