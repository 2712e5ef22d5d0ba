// Builds the employee-centric report for a large site (20,000 employees over
// 365 days, every column switched on) and prints how long that took, the
// process's peak memory and the report's size; then the team reports of a
// distribution with one entry per unit (40 units), as a run builds them.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/unit_match.h"
#include "report/report.h"
#include "report/team_report.h"
#include "base/records.h"
#include "base/timepoint.h"
#include "site_fixture.h"

namespace {

using marvok::bench::CpuTime;
using marvok::bench::cpuTime;
using marvok::bench::peakRSSKiB;
using marvok::bench::seconds;

constexpr int kEmployees = 20000;
using marvok::bench::kDays;

}  // namespace

int main() {
  // Declared before the site and alive until main returns, because each team report's input holds
  // a pointer to it.
  const marvok::Config cfg = marvok::bench::allColumnsConfig();

  auto t0 = std::chrono::steady_clock::now();
  const marvok::bench::YearSite site(kEmployees);
  auto t1 = std::chrono::steady_clock::now();
  // The peak is a high-water mark that never falls, so it is read here, before the build can raise
  // it.
  const long fixtureKiB = peakRSSKiB();
  // Taken after the fixture is filled, so that c2 - c1 leaves out the CPU spent making the
  // records.
  const CpuTime c1 = cpuTime();

  marvok::Result<std::string> csv =
      marvok::buildEmployeeCentricCSV(cfg, site.employees, site.activity, site.start, site.endInclusive, kDays);
  auto t2 = std::chrono::steady_clock::now();
  const CpuTime c2 = cpuTime();
  if (!csv.ok()) {
    std::fprintf(stderr, "build failed: %s\n", csv.status().ToString().c_str());
    return 1;
  }
  // Read before the team reports run, since their memory could raise the mark and be counted as
  // this build's.
  const long peakKiB = peakRSSKiB();

  size_t rows = 0;
  // The comparison adds 1 for each line feed and 0 for any other byte.
  for (char c : csv.value()) rows += c == '\n';

  std::printf("report benchmark: %d employees x %d days, all columns on\n", kEmployees, kDays);
  std::printf("  activity records made:      %.2f s (peak RSS so far %.1f MiB)\n", seconds(t1 - t0),
              fixtureKiB / 1024.0);
  std::printf("  buildEmployeeCentricCSV:    %.2f s wall, %.2f s user + %.2f s system CPU\n", seconds(t2 - t1),
              c2.user - c1.user, c2.sys - c1.sys);
  std::printf("  report size:                %.1f MiB (%zu bytes, %zu records)\n",
              csv.value().size() / (1024.0 * 1024.0), csv.value().size(), rows);
  // The difference is how far the high-water mark rose, not what the report holds: a build that
  // fits under the fixture's own peak shows 0.0.
  std::printf("  peak RSS:                   %.1f MiB (%.1f MiB above the activity records)\n", peakKiB / 1024.0,
              (peakKiB - fixtureKiB) / 1024.0);

  // One team report per unit, each filtered from the whole site's employees.
  constexpr int kUnits = 40;
  size_t teamBytes = 0;
  int64_t teamRows = 0;
  // The span up to t4 covers picking each unit's employees as well as building the reports.
  const auto t3 = std::chrono::steady_clock::now();
  // The fixture draws its unit numbers modulo 40, so they run from 0 to 39 as u does; change both
  // counts together.
  for (int u = 0; u < kUnits; ++u) {
    const marvok::UnitSet units(std::vector<std::string>{"unit " + std::to_string(u)});
    // Made anew on each pass, because buildTeamReport is handed the previous one by move.
    marvok::TeamReportInput in;
    in.Cfg = &cfg;
    in.Employees = marvok::employeesOfUnits(site.employees, units);
    in.Activity = &site.activity;
    in.StartDate = site.start;
    in.EndDateInclusive = site.endInclusive;
    in.GoBack = kDays;
    marvok::Result<marvok::TeamReport> team = marvok::buildTeamReport(std::move(in));
    if (!team.ok()) {
      std::fprintf(stderr, "team report failed: %s\n", team.status().ToString().c_str());
      return 1;
    }
    // Only sizes are summed; the report itself is destroyed at the end of the pass, so the 40
    // reports never sit in memory together.
    teamBytes += team.value().Csv.size();
    teamRows += team.value().Summary.Employees;
  }
  const auto t4 = std::chrono::steady_clock::now();
  std::printf("  %d team reports (one unit each): %.2f s wall, %lld employees, %.1f MiB in all\n", kUnits,
              seconds(t4 - t3), static_cast<long long>(teamRows), teamBytes / (1024.0 * 1024.0));
  // Still the mark of the whole process, with the large CSV alive: it equals the peak printed
  // above unless the team reports pushed past it.
  std::printf("  peak RSS after them:        %.1f MiB\n", peakRSSKiB() / 1024.0);
  return 0;
}
