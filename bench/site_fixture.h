// A large synthetic site held in the program's activity records, and the
// process measurements the benchmarks print. Deterministic, so every run
// measures the same data.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "config/config.h"
#include "base/records.h"
#include "base/timepoint.h"

namespace marvok::bench {

inline long peakRSSKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;  // KiB on Linux
}

// User and system CPU seconds used so far; less disturbed by other load on
// the machine than the wall clock.
struct CpuTime {
  double user = 0, sys = 0;
};
inline CpuTime cpuTime() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return {ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6};
}

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A small deterministic generator.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

// Every column of the report switched on, with two extra carrier columns
// (one of them needs CSV quoting now and then).
inline Config allColumnsConfig() {
  Config cfg;
  cfg.Query.ShowDoors = true;
  cfg.Query.ShowLastSeen = true;
  cfg.Query.ShowAvgFirstSeen = true;
  cfg.Query.RequiredDays = 200;
  cfg.CarrierFields = {{"personnelnr", true}, {"lastname", true}, {"initials", true},
                       {"unit", true},        {"email", true},    {"department", true}};
  cfg.EntranceFields = {{"location", true}, {"siteobjectid", true}};
  return cfg;
}

// Everyone works on weekdays, arriving between 06:30 and 09:30; one day in
// fifty has no known arrival time.
inline void fillSite(const CivilDate& start, int employeeCount, int days, EmployeeMap& employees,
                     ActivityMap& activity) {
  static const char* kLastNames[] = {"Jansen", "de Vries", "Bakker", "Visser", "Smit", "Meijer", "de Boer",
                                     "Mulder", "Özil",     "Bos",    "Vos",    "Peters", "Hendriks", "van Dijk"};
  static const char* kDoors[] = {"Main Entrance", "Staff Gate", "Garage North"};
  Lcg rng;
  for (int i = 0; i < employeeCount; ++i) {
    const std::string id = std::to_string(1000000 + i);
    auto e = std::make_shared<Employee>();
    e->ObjectID = id;
    e->Fields = {{"objectid", id},
                 {"personnelnr", "P" + std::to_string(500000 + i)},
                 {"lastname", kLastNames[rng.next() % std::size(kLastNames)]},
                 {"initials", std::string(1, static_cast<char>('A' + rng.next() % 26)) + "."},
                 {"unit", "Unit " + std::to_string(rng.next() % 40)},
                 {"email", "person" + std::to_string(i) + "@example.com"},
                 {"department", rng.next() % 10 == 0 ? "R&D; Lab" : "Operations"}};
    employees[id] = e;

    EmployeeActivity& act = activity[id];
    act.EmployeeID = id;
    act.Details = e;
    for (int d = 0; d < days; ++d) {
      const CivilDate day = addDays(start, d);
      const int wd = weekdayOf(day);
      if (wd == 0 || wd == 6) continue;
      DailyActivity& a = act.ActivityData[day];
      const int arrive = 6 * 3600 + 1800 + static_cast<int>(rng.next() % (3 * 3600));
      if (rng.next() % 50 != 0) a.FirstSeen = TimeOfDay{arrive};
      a.LastSeen = TimeOfDay{arrive + 8 * 3600 + static_cast<int>(rng.next() % 3600)};
      a.Present = 1;
      const uint32_t door = rng.next() % std::size(kDoors);
      a.FirstDoor = activity.Doors.intern(DoorDetails{kDoors[door], "Building " + std::string(1, static_cast<char>('A' + door)),
                                                      std::to_string(4200 + door)});
    }
    act.ActivityData.shrinkToFit();  // as the activity query leaves every carrier
  }
}

// The year every benchmark reports on, from Monday 2024-03-04, and a site of
// `employeeCount` employees over it (fillSite).
constexpr int kDays = 365;
struct YearSite {
  CivilDate start{2024, 3, 4};
  CivilDate endInclusive = addDays(start, kDays - 1);
  EmployeeMap employees;
  ActivityMap activity;

  explicit YearSite(int employeeCount) { fillSite(start, employeeCount, kDays, employees, activity); }
};

}  // namespace marvok::bench
