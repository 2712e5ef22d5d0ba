// marvok-report --show-sql: the three statements of a run, exactly as they
// are sent, with their parameter declarations and this run's values, as a
// script a DBA can run in SQL Server Management Studio to see the actual
// plan. Nothing connects: the values a run reads from the database (door and
// carrier IDs) appear as placeholders to fill in. The connection string and
// every password stay out.
#pragma once

#include <string>

#include "config/config.h"
#include "run/report_run.h"

namespace marvok {

// The script for `cfg` and the window [startDate, endDateExclusive).
std::string showSqlText(const Config& cfg, const ZonedTime& startDate, const ZonedTime& endDateExclusive);

// Loads config.yaml from opts.workDir and prints showSqlText for the window a
// run would use now, or on opts.reportDate (--date), by the run's gobackdays
// rule, on opts.out. Returns 0, or 1
// with the reason on opts.err when config.yaml cannot be loaded. Opens no
// run log.
int runShowSql(const RunOptions& opts);

}  // namespace marvok
