#include "run/site_check.h"

#include <fmt/format.h>

#include <iostream>
#include <optional>
#include <string_view>

#include "base/log.h"
#include "config/goal_warning.h"
#include "config/load_config.h"
#include "run/check_steps.h"

namespace marvok {

namespace {

// The console side of the check: one line per check, a line of advice under
// each failure, and the tally at the end.
class Checklist {
 public:
  explicit Checklist(std::ostream& out) : out_(out) {}

  void report(std::string_view name, const CheckVerdict& v) {
    ++total_;
    if (v.Passed) {
      ++passed_;
      out_ << "✅ " << name << ": " << v.Reason << "\n";
    } else {
      out_ << "❌ " << name << ": " << v.Reason << "\n   " << v.Advice << "\n";
    }
    out_.flush();
  }

  // A check that cannot run because an earlier one failed counts as failed.
  void skipped(std::string_view name, std::string_view because) {
    report(name, CheckVerdict{false, fmt::format("not checked: {}", because), "Fix the failure above first."});
  }

  void line(std::string_view text) {
    out_ << text << "\n";
    out_.flush();
  }

  // The closing line; the exit status.
  int finish() {
    out_ << "\n" << fmt::format("{} of {} checks passed.", passed_, total_);
    out_ << (passed_ == total_ ? " The set-up is ready to be scheduled.\n" : "\n");
    out_.flush();
    return passed_ == total_ ? 0 : 1;
  }

 private:
  std::ostream& out_;
  int passed_ = 0;
  int total_ = 0;
};

constexpr const char* kConfigCheck = "Configuration";
constexpr const char* kLoginCheck = "Database login";
constexpr const char* kDoorsCheck = "Doors";
constexpr const char* kActivityCheck = "Activity query";
constexpr const char* kCarrierCheck = "Carrier query";
constexpr const char* kUnitsCheck = "Units";
constexpr const char* kMailCheck = "Mail server";
constexpr const char* kWorkDirCheck = "Working directory";

// Loads and validates config.yaml with the run's texts; nullopt when it did
// not load. A configuration without doors is reported but still returned,
// as the database and mail server can be checked without them.
std::optional<Config> checkConfiguration(Checklist& list, const std::string& path, const std::optional<CivilDate>& date) {
  ConfigNotes notes;
  Result<Config> loaded = loadConfig(path, &notes);
  if (!loaded.ok()) {
    const std::string& why = loaded.status().message();
    const bool missing = why.rfind("error opening config file", 0) == 0;
    // The hints name each mistake and its line; without any, the general advice.
    std::string advice = hintBlock(notes.hints);
    if (!advice.empty()) {
      advice.pop_back();
      for (size_t at = advice.find('\n'); at != std::string::npos; at = advice.find('\n', at + 4))
        advice.replace(at, 1, "\n   ");
    } else {
      advice = missing ? "Run the check in the directory that holds config.yaml: the working directory of the "
                         "scheduled run."
                       : "Correct config.yaml where the message points; docs/configuration.md lists every key.";
    }
    list.report(kConfigCheck, CheckVerdict{false, why, advice});
    return std::nullopt;
  }
  const Config& cfg = loaded.value();
  for (const std::string& warning : notes.warnings) list.line(warning);
  int64_t goback = cfg.Query.GoBackDays;
  if (goback < 1 || goback > 365) {
    list.line(fmt::format("⚠️ Invalid gobackdays ({}), using default: 7", goback));
    goback = 7;
  }
  if (const std::string goal = goalWarning(cfg.Query, goback); !goal.empty()) list.line(goal);
  if (cfg.Doors.empty()) {
    list.report(kConfigCheck, CheckVerdict{false, "No doors specified in config.yaml under 'doors:'.",
                                           "List the door names under 'doors:', as the entrances are named in AEOS."});
  } else {
    std::string window = fmt::format("config.yaml loaded: {} doors, a window of {} days", cfg.Doors.size(), goback);
    if (date) {
      const ReportWindow w = reportWindowFor(*date, static_cast<int>(goback));
      window += fmt::format(" ({} to {}, --date {})", formatDate(w.startDate.Local.Date()),
                            formatDate(w.endDateInclusive), formatDate(*date));
    }
    list.report(kConfigCheck, CheckVerdict{true, window, ""});
  }
  return loaded.value();
}

}  // namespace

int runCheck(const RunOptions& opts) {
  Checklist list(opts.out ? *opts.out : std::cout);
  // --date checks with that day's window.
  const CivilDate day = runDate(opts, opts.now ? opts.now() : std::time(nullptr));
  // The database and mail steps log as they do in a run; here their lines
  // are dropped, so that marvok-log.txt stays the last run's.
  discardLogMessages();

  list.line(fmt::format("marvok-report {} --check: nothing is sent and no report is written.", appVersion));
  const std::optional<Config> cfg = checkConfiguration(list, inWorkDir(opts.workDir, "config.yaml"), opts.reportDate);
  if (!cfg) {
    for (const char* name : {kLoginCheck, kDoorsCheck, kActivityCheck, kCarrierCheck, kMailCheck})
      list.skipped(name, "config.yaml did not load");
  } else {
    const bool teamReports = !cfg->Report.Units.empty() || !cfg->Distribution.empty();
    const CheckVerdict login = checkDatabaseLogin(*cfg, opts.deadlines);
    list.report(kLoginCheck, login);
    if (login.Passed) {
      std::vector<std::string> doorIDs;
      list.report(kDoorsCheck, checkDoors(*cfg, opts.deadlines, &doorIDs));
      list.report(kActivityCheck, checkActivityQuery(*cfg, doorIDs, day, opts.deadlines));
      list.report(kCarrierCheck, checkCarrierQuery(*cfg, opts.deadlines));
      if (teamReports) {
        std::vector<std::string> units;
        list.report(kUnitsCheck, checkUnits(*cfg, opts.deadlines, &units));
        for (const std::string& line : units) list.line(line);
      }
    } else {
      for (const char* name : {kDoorsCheck, kActivityCheck, kCarrierCheck})
        list.skipped(name, "no database login");
      if (teamReports) list.skipped(kUnitsCheck, "no database login");
    }
    list.report(kMailCheck, checkMailServer(*cfg, opts.mail.Timeouts, opts.mail.FetchToken));
  }
  list.report(kWorkDirCheck, checkWorkDir(opts.workDir, day));
  if (cfg) {
    list.line(fmt::format("Report formats: {} (report.formats).", describeFormats(cfg->Report.Formats)));
    list.line(oldReportsLine(*cfg, opts.workDir, day, opts.reportDate.has_value()));
  }

  closeLogFile();
  return list.finish();
}

}  // namespace marvok
