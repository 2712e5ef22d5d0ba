// Builds the employee-centric report for a large site (20,000 employees over
// 365 days, every column switched on) and prints how long that took, the
// process's peak memory and the report's size.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "config/config.h"
#include "report/report.h"
#include "run/records.h"
#include "run/timepoint.h"

namespace {

using marvok::addDays;
using marvok::CivilDate;

constexpr int kEmployees = 20000;
constexpr int kDays = 365;

long peakRSSKiB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;  // KiB on Linux
}

// User and system CPU seconds used so far; less disturbed by other load on
// the machine than the wall clock.
struct CpuTime {
  double user = 0, sys = 0;
};
CpuTime cpuTime() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return {ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6};
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A small deterministic generator, so every run measures the same data.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
};

marvok::LocalDateTime wallClock(const CivilDate& d, int secondsOfDay) {
  marvok::LocalDateTime t;
  t.Valid = true;
  t.Year = d.Year;
  t.Month = d.Month;
  t.Day = d.Day;
  t.Hour = secondsOfDay / 3600;
  t.Minute = secondsOfDay % 3600 / 60;
  t.Second = secondsOfDay % 60;
  return t;
}

// Everyone works on weekdays, arriving between 06:30 and 09:30; one day in
// fifty has no known arrival time.
void fillSite(const CivilDate& start, marvok::EmployeeMap& employees, marvok::ActivityMap& activity) {
  static const char* kLastNames[] = {"Jansen", "de Vries", "Bakker", "Visser", "Smit", "Meijer", "de Boer",
                                     "Mulder", "Özil",     "Bos",    "Vos",    "Peters", "Hendriks", "van Dijk"};
  static const char* kDoors[] = {"Main Entrance", "Staff Gate", "Garage North"};
  Lcg rng;
  for (int i = 0; i < kEmployees; ++i) {
    const std::string id = std::to_string(1000000 + i);
    auto e = std::make_shared<marvok::Employee>();
    e->ObjectID = id;
    e->Fields = {{"objectid", id},
                 {"personnelnr", "P" + std::to_string(500000 + i)},
                 {"lastname", kLastNames[rng.next() % std::size(kLastNames)]},
                 {"initials", std::string(1, static_cast<char>('A' + rng.next() % 26)) + "."},
                 {"unit", "Unit " + std::to_string(rng.next() % 40)},
                 {"email", "person" + std::to_string(i) + "@example.com"},
                 {"department", rng.next() % 10 == 0 ? "R&D; Lab" : "Operations"}};
    employees[id] = e;

    marvok::EmployeeActivity& act = activity[id];
    act.EmployeeID = id;
    act.Details = e;
    for (int d = 0; d < kDays; ++d) {
      const CivilDate day = addDays(start, d);
      const int wd = marvok::weekdayOf(day);
      if (wd == 0 || wd == 6) continue;
      marvok::DailyActivity& a = act.ActivityData[marvok::formatDate(day)];
      const int arrive = 6 * 3600 + 1800 + static_cast<int>(rng.next() % (3 * 3600));
      if (rng.next() % 50 != 0) a.FirstSeen = wallClock(day, arrive);
      a.LastSeen = wallClock(day, arrive + 8 * 3600 + static_cast<int>(rng.next() % 3600));
      a.Present = true;
      const uint32_t door = rng.next() % std::size(kDoors);
      a.FirstDoorName = kDoors[door];
      a.FirstDoorLocation = "Building " + std::string(1, static_cast<char>('A' + door));
      a.FirstDoorSiteID = std::to_string(4200 + door);
    }
  }
}

}  // namespace

int main() {
  marvok::Config cfg;
  cfg.Query.ShowDoors = true;
  cfg.Query.ShowLastSeen = true;
  cfg.Query.ShowAvgFirstSeen = true;
  cfg.Query.RequiredDays = 200;
  cfg.CarrierFields = {{"personnelnr", true}, {"lastname", true}, {"initials", true},
                       {"unit", true},        {"email", true},    {"department", true}};
  cfg.EntranceFields = {{"location", true}, {"siteobjectid", true}};

  const CivilDate start{2024, 3, 4};
  const CivilDate endInclusive = addDays(start, kDays - 1);

  marvok::EmployeeMap employees;
  marvok::ActivityMap activity;
  auto t0 = std::chrono::steady_clock::now();
  fillSite(start, employees, activity);
  auto t1 = std::chrono::steady_clock::now();
  const long fixtureKiB = peakRSSKiB();
  const CpuTime c1 = cpuTime();

  marvok::Result<std::string> csv =
      marvok::buildEmployeeCentricCSV(cfg, employees, activity, start, endInclusive, kDays);
  auto t2 = std::chrono::steady_clock::now();
  const CpuTime c2 = cpuTime();
  if (!csv.ok()) {
    std::fprintf(stderr, "build failed: %s\n", csv.status().ToString().c_str());
    return 1;
  }
  const long peakKiB = peakRSSKiB();

  size_t rows = 0;
  for (char c : csv.value()) rows += c == '\n';

  std::printf("report benchmark: %d employees x %d days, all columns on\n", kEmployees, kDays);
  std::printf("  activity records made:      %.2f s (peak RSS so far %.1f MiB)\n", seconds(t1 - t0),
              fixtureKiB / 1024.0);
  std::printf("  buildEmployeeCentricCSV:    %.2f s wall, %.2f s user + %.2f s system CPU\n", seconds(t2 - t1),
              c2.user - c1.user, c2.sys - c1.sys);
  std::printf("  report size:                %.1f MiB (%zu bytes, %zu records)\n",
              csv.value().size() / (1024.0 * 1024.0), csv.value().size(), rows);
  std::printf("  peak RSS:                   %.1f MiB (%.1f MiB above the activity records)\n", peakKiB / 1024.0,
              (peakKiB - fixtureKiB) / 1024.0);
  return 0;
}
