// What writing the workbook adds to building the report: for a site of N
// employees over 365 days (every column on), builds the CSV as a run does,
// then the workbook, and prints the workbook's time and the peak memory it
// added. Run it at two sizes: the writer's own memory (constant-memory
// mode) stays flat while the report's records grow with the rows.
//
//   bench-workbook [EMPLOYEES]    (default 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "report/report.h"
#include "report/report_workbook.h"
#include "base/records.h"
#include "base/timepoint.h"
#include "site_fixture.h"

namespace {

using marvok::bench::CpuTime;
using marvok::bench::cpuTime;
using marvok::bench::peakRSSKiB;
using marvok::bench::seconds;

using marvok::bench::kDays;

}  // namespace

int main(int argc, char** argv) {
  const int employeeCount = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (employeeCount < 1) {
    std::fprintf(stderr, "usage: bench-workbook [EMPLOYEES]\n");
    return 2;
  }
  const marvok::Config cfg = marvok::bench::allColumnsConfig();
  const marvok::bench::YearSite site(employeeCount);
  const long recordsKiB = peakRSSKiB();

  auto t0 = std::chrono::steady_clock::now();
  marvok::Result<std::string> csv = marvok::buildEmployeeCentricCSV(cfg, site.employees, site.activity, site.start, site.endInclusive, kDays);
  auto t1 = std::chrono::steady_clock::now();
  if (!csv.ok()) {
    std::fprintf(stderr, "CSV failed: %s\n", csv.status().ToString().c_str());
    return 1;
  }
  const long csvKiB = peakRSSKiB();
  const CpuTime c1 = cpuTime();

  marvok::WorkbookInput in;
  in.Cfg = &cfg;
  in.Employees = &site.employees;
  in.Activity = &site.activity;
  in.StartDate = site.start;
  in.EndDateInclusive = site.endInclusive;
  in.GoBack = kDays;
  in.Title = "bench";
  in.CustomerName = "bench";
  auto t2 = std::chrono::steady_clock::now();
  marvok::Result<std::string> book = marvok::buildReportWorkbook(in);
  auto t3 = std::chrono::steady_clock::now();
  const CpuTime c2 = cpuTime();
  if (!book.ok()) {
    std::fprintf(stderr, "workbook failed: %s\n", book.status().ToString().c_str());
    return 1;
  }
  const long bookKiB = peakRSSKiB();

  std::printf("workbook benchmark: %d employees x %d days, all columns on\n", employeeCount, kDays);
  std::printf("  report records:             %.1f MiB peak RSS\n", recordsKiB / 1024.0);
  std::printf("  buildEmployeeCentricCSV:    %.2f s wall, CSV %.1f MiB, peak RSS %.1f MiB\n", seconds(t1 - t0),
              csv.value().size() / (1024.0 * 1024.0), csvKiB / 1024.0);
  std::printf("  buildReportWorkbook:        %.2f s wall, %.2f s user + %.2f s system CPU, workbook %.1f MiB\n",
              seconds(t3 - t2), c2.user - c1.user, c2.sys - c1.sys, book.value().size() / (1024.0 * 1024.0));
  std::printf("  peak RSS the workbook adds: %.1f MiB (of which the workbook's bytes read back: %.1f MiB)\n",
              (bookKiB - csvKiB) / 1024.0, book.value().size() / (1024.0 * 1024.0));
  return 0;
}
