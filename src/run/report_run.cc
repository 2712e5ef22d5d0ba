#include "run/report_run.h"

#include <fmt/format.h>

#include <iostream>

#include "config/load_config.h"
#include "run/log.h"
#include "run/timepoint.h"

namespace marvok {

namespace {

std::string inDir(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir + "/" + name;
}

// The run's streams and clock, resolved from the options once.
struct Run {
  const RunOptions& opts;
  std::ostream& out;
  std::ostream& err;

  std::time_t now() const { return opts.now ? opts.now() : std::time(nullptr); }

  // A fatal stop: the message on standard error after the local date and
  // time, and exit status 1. Nothing after it runs.
  int fatal(const std::string& message) {
    const ZonedTime t = toLocal(now());
    const LocalDateTime& l = t.Local;
    std::string line = fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} {}", l.Year, l.Month, l.Day, l.Hour,
                                   l.Minute, l.Second, message);
    if (line.empty() || line.back() != '\n') line += '\n';
    err << line;
    err.flush();
    closeLogFile();
    return 1;
  }
};

}  // namespace

ReportWindow reportWindow(std::time_t now, int goback) {
  ReportWindow w;
  const CivilDate today = toLocal(now).Local.Date();
  w.today = today;
  w.startDate = localMidnight(addDays(today, -goback));
  w.endDateExclusive = localMidnight(today);
  w.endDateInclusive = addDays(today, -1);
  return w;
}

int runReport(const RunOptions& opts) {
  Run run{opts, opts.out ? *opts.out : std::cout, opts.err ? *opts.err : std::cerr};

  // 1-3: run log, start lines, banner.
  Status logStatus = openLogFile(inDir(opts.workDir, kLogFileName));
  if (!logStatus.ok()) {
    run.out << "❌ FATAL: Could not create log file: " << logStatus.message() << "\n";
    run.out.flush();
    return 1;
  }
  logToFile("--- Application Start ---");
  logToFile(fmt::format("🔧 Marvok Connect: Carrier Activity Report Generator v{}", appVersion));
  printStartupBanner(run.out);
  logToFile("Startup banner displayed.");

  // 4: configuration.
  logToFile("Loading configuration from config.yaml...");
  Result<Config> loaded = loadConfig(inDir(opts.workDir, "config.yaml"));
  if (!loaded.ok()) {
    logToFile(fmt::format("❌ FATAL: Error loading config.yaml: {}", loaded.status().message()));
    return run.fatal(fmt::format("❌ Fatal error loading config: {}", loaded.status().message()));
  }
  const Config cfg = std::move(loaded).value();
  logToFile("Configuration loaded.");
  logConfigSummary(cfg);

  // 5-7: validation.
  logToFile("Validating configuration...");
  int goback = static_cast<int>(cfg.Query.GoBackDays);
  if (cfg.Query.GoBackDays < 1 || cfg.Query.GoBackDays > 365) {
    const std::string warning = fmt::format("⚠️ Invalid gobackdays ({}), using default: 7", cfg.Query.GoBackDays);
    logToFile(warning);
    run.out << warning << "\n";
    goback = 7;
  }
  if (cfg.Doors.empty()) {
    logToFile("❌ FATAL: No doors specified in config.yaml under 'doors:'.");
    return run.fatal("❌ No doors specified in config.yaml under 'doors:'.");
  }
  logToFile(fmt::format("Config validation OK. GoBackDays={}, RequiredDays={}, Doors={}, FirstSeenGlobal={}", goback,
                        cfg.Query.RequiredDays, cfg.Doors.size(), cfg.Query.FirstSeenGlobal ? "true" : "false"));

  // 8: the report window, local midnights by calendar arithmetic.
  const ReportWindow window = reportWindow(run.now(), goback);
  logToFile(fmt::format("Calculated report date range (inclusive): {} to {}", formatDate(window.startDate.Local.Date()),
                        formatDate(window.endDateInclusive)));
  logToFile(fmt::format("Database query range (exclusive end): >= {} and < {}", formatRFC3339(window.startDate),
                        formatRFC3339(window.endDateExclusive)));

  // 15: the end.
  logToFile("--- Application End ---");
  run.out << "\n✅ Processing complete.\n";
  run.out.flush();
  closeLogFile();
  return 0;
}

}  // namespace marvok
