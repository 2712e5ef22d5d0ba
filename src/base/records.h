// The activity records that the database queries fill and the report reads,
// and the two run-wide maps that own them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/timepoint.h"

namespace marvok {

// One carrier's details; Fields is keyed by lower-cased column name and
// holds display text. A missing key reads as the empty text.
struct Employee {
  std::string ObjectID;
  std::unordered_map<std::string, std::string> Fields;

  const std::string& field(const std::string& name) const;
};

// One carrier on one calendar day.
struct DailyActivity {
  LocalDateTime FirstSeen;  // zero when the database gave none
  LocalDateTime LastSeen;   // zero when the database gave none
  bool Present = false;
  std::string FirstDoorName;
  std::string FirstDoorLocation;
  std::string FirstDoorSiteID;
};

struct EmployeeActivity {
  std::string EmployeeID;
  std::map<std::string, DailyActivity> ActivityData;  // day key YYYY-MM-DD
  std::shared_ptr<const Employee> Details;             // null until linked
};

using EmployeeMap = std::unordered_map<std::string, std::shared_ptr<const Employee>>;
using DoorMap = std::unordered_map<std::string, std::string>;
using ActivityMap = std::unordered_map<std::string, EmployeeActivity>;

// Run-wide state: door ID -> name of the target doors found, and carrier ID
// -> activity. Each is replaced by a new empty map when its query starts.
extern DoorMap targetDoorMap;
extern ActivityMap employeeActivityMap;

}  // namespace marvok
