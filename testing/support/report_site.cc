/*
 * Builds the two maps of a hand-made site: each employee record goes into both, and the door
 * details of a day go into the activity map.
 */
#include "support/report_site.h"

#include <memory>
#include <utility>

namespace marvok::testing {

LocalDateTime clockAt(CivilDate day, int h, int m, int s) {
  LocalDateTime t;
  t.Valid = true;
  t.Year = day.Year;
  t.Month = day.Month;
  t.Day = day.Day;
  t.Hour = h;
  t.Minute = m;
  t.Second = s;
  return t;
}

// The same shared Employee is handed to both maps, so the activity entry and the employee list
// agree.
EmployeeActivity& ReportSite::add(const std::string& id, std::unordered_map<std::string, std::string> fields) {
  auto e = std::make_shared<Employee>();
  e->ObjectID = id;
  e->Fields = std::move(fields);
  employees[id] = e;
  EmployeeActivity& a = activity[id];
  a.EmployeeID = id;
  a.Details = e;
  return a;
}

DailyActivity ReportSite::seen(LocalDateTime first, LocalDateTime last, std::string door, std::string location,
                               std::string site) {
  DailyActivity d;
  d.FirstSeen = TimeOfDay::Of(first);
  d.LastSeen = TimeOfDay::Of(last);
  d.Present = true;
  // The day keeps only what intern returned, so it belongs with this site's activity map.
  d.FirstDoor = activity.Doors.intern(DoorDetails{std::move(door), std::move(location), std::move(site)});
  return d;
}

}  // namespace marvok::testing
