// Employees and their activity, kept together the way the queries leave them,
// for the tests and tools that build a report from a hand-made site.
#pragma once

#include <string>
#include <unordered_map>

#include "base/records.h"
#include "base/timepoint.h"

namespace marvok::testing {

// A valid wall-clock time on `day`.
LocalDateTime clockAt(CivilDate day, int h, int m, int s);

struct ReportSite {
  EmployeeMap employees;
  ActivityMap activity;

  // An employee with these fields and no activity yet.
  EmployeeActivity& add(const std::string& id, std::unordered_map<std::string, std::string> fields);

  // A present day; the door details are held by the activity map.
  DailyActivity seen(LocalDateTime first, LocalDateTime last = {}, std::string door = "", std::string location = "",
                     std::string site = "");
};

}  // namespace marvok::testing
