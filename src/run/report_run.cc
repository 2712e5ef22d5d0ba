#include "run/report_run.h"

#include <fmt/format.h>

#include <iostream>
#include <sstream>

#include "config/goal_warning.h"
#include "config/load_config.h"
#include "config/unit_match.h"
#include "db/absent_carriers.h"
#include "db/error_hint.h"
#include "db/queries.h"
#include "mail/recipients.h"
#include "mail/send_email.h"
#include "report/report.h"
#include "report/report_file.h"
#include "report/report_retention.h"
#include "report/report_workbook.h"
#include "report/report_summary.h"
#include "report/team_report.h"
#include "run/mail_step.h"
#include "run/report_notes.h"
#include "run/run_problems.h"
#include "base/console_lines.h"
#include "base/event_log.h"
#include "base/log.h"
#include "base/records.h"
#include "base/text.h"
#include "base/timepoint.h"

namespace marvok {

// An empty directory must not be joined, since "" + "/" + name would point at the root of the file
// system.
std::string inWorkDir(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir == ".") return name;
  return dir + "/" + name;
}

namespace {

// The line of advice after a database error that names what to change in
// config.yaml, logged too; "" for other errors.
std::string databaseHint(const std::string& error, const Config& cfg) {
  const std::string hint = databaseErrorHint(error, cfg);
  if (hint.empty()) return "";
  logToFile("💡 " + hint);
  return "\n💡 " + hint;
}

// The run's streams and clock, resolved from the options once.
struct Run {
  // These are references, so the options and both streams must outlive the Run; it owns none of
  // them.
  const RunOptions& opts;
  std::ostream& out;
  std::ostream& err;

  std::time_t now() const { return opts.now ? opts.now() : std::time(nullptr); }

  // One console line (or block) on standard output, with its priority
  // prefix when that is the journal.
  void say(ConsolePriority priority, const std::string& text) {
    writeConsoleLines(out, opts.journalOut, priority, text);
    out.flush();
  }
  void say(const std::string& text) { say(priorityOfLine(text), text); }

  // A handler in the options takes the place of writeEvent, so an event goes to one or the other,
  // not both.
  void event(EventKind kind, const std::string& text) const {
    if (opts.event) {
      opts.event(kind, text);
    } else {
      writeEvent(kind, text);
    }
  }

  // A fatal stop: the message on standard error after the local date and
  // time, the same message as an error event, and exit status 1. Nothing
  // after it runs.
  int fatal(const std::string& message) {
    const ZonedTime t = toLocal(now());
    const LocalDateTime& l = t.Local;
    std::string line = fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d} {}", l.Year, l.Month, l.Day, l.Hour,
                                   l.Minute, l.Second, message);
    if (line.empty() || line.back() != '\n') line += '\n';
    writeConsoleLines(err, opts.journalErr, ConsolePriority::Error, line.substr(0, line.size() - 1));
    err.flush();
    event(EventKind::Error, line.substr(20, line.size() - 21));  // without the stamp and line end
    closeLogFile();
    return 1;
  }
};

}  // namespace

// Covers the goback days before `day`, without `day` itself. For 2026-03-15 and 7 it starts at
// midnight on 2026-03-08, ends before midnight on 2026-03-15, and has 2026-03-14 as its last day.
ReportWindow reportWindowFor(const CivilDate& day, int goback) {
  ReportWindow w;
  w.today = day;
  // Days are counted on the calendar and turned into midnights afterwards; subtracting 24 hours at
  // a time would miss midnight where a clock change makes a day 23 or 25 hours long.
  w.startDate = localMidnight(addDays(day, -goback));
  w.endDateExclusive = localMidnight(day);
  w.endDateInclusive = addDays(day, -1);
  return w;
}

// Takes the day from the clock alone; a date given in RunOptions plays no part here.
ReportWindow reportWindow(std::time_t now, int goback) { return reportWindowFor(toLocal(now).Local.Date(), goback); }

// The given date wins; otherwise it is the local date at `now`, which can differ from the UTC
// date.
CivilDate runDate(const RunOptions& opts, std::time_t now) {
  return opts.reportDate ? *opts.reportDate : toLocal(now).Local.Date();
}

int runReport(const RunOptions& opts) {
  Run run{opts, opts.out ? *opts.out : std::cout, opts.err ? *opts.err : std::cerr};

  // 1-3: run log, start lines, banner.
  Status logStatus = openLogFile(inWorkDir(opts.workDir, kLogFileName));
  if (!logStatus.ok()) {
    const std::string line = "❌ FATAL: Could not create log file: " + logStatus.message();
    run.say(line);
    run.event(EventKind::Error, line);
    return 1;
  }
  logToFile("--- Application Start ---");
  logToFile(fmt::format("🔧 Marvok Connect: Carrier Activity Report Generator v{}", appVersion));
  const std::time_t startedAt = run.now();
  const CivilDate day = runDate(opts, startedAt);
  if (opts.reportDate) {
    logToFile(fmt::format("Report date given on the command line: --date {} (today is {}): the run as it would have "
                          "been on that day.",
                          formatDate(day), formatDate(toLocal(startedAt).Local.Date())));
  }
  std::ostringstream banner;
  printStartupBanner(banner);
  run.say(ConsolePriority::Info, banner.str().substr(0, banner.str().size() - 1));  // say() ends the last line
  logToFile("Startup banner displayed.");

  // 4: configuration.
  logToFile("Loading configuration from config.yaml...");
  ConfigNotes notes;
  Result<Config> loaded = loadConfig(inWorkDir(opts.workDir, "config.yaml"), &notes);
  if (!loaded.ok()) {
    // The hints follow the whole message, one line each.
    const std::string hints = hintBlock(notes.hints);
    logToFile(fmt::format("❌ FATAL: Error loading config.yaml: {}", loaded.status().message()));
    for (const std::string& h : notes.hints) logToFile("💡 " + h);
    return run.fatal(fmt::format("❌ Fatal error loading config: {}\n{}", loaded.status().message(), hints));
  }
  const Config cfg = std::move(loaded).value();
  logToFile("Configuration loaded.");
  logConfigSummary(cfg);
  for (const std::string& warning : notes.warnings) {
    logToFile(warning);
    run.say(warning);
  }

  // 5-7: validation.
  logToFile("Validating configuration...");
  int goback = static_cast<int>(cfg.Query.GoBackDays);
  if (cfg.Query.GoBackDays < 1 || cfg.Query.GoBackDays > 365) {
    const std::string warning = fmt::format("⚠️ Invalid gobackdays ({}), using default: 7", cfg.Query.GoBackDays);
    logToFile(warning);
    run.say(warning);
    goback = 7;
  }
  if (const std::string goal = goalWarning(cfg.Query, goback); !goal.empty()) {
    logToFile(goal);
    run.say(goal);
  }
  if (cfg.Doors.empty()) {
    logToFile("❌ FATAL: No doors specified in config.yaml under 'doors:'.");
    return run.fatal("❌ No doors specified in config.yaml under 'doors:'.");
  }
  logToFile(fmt::format("Config validation OK. GoBackDays={}, RequiredDays={}, Doors={}, FirstSeenGlobal={}", goback,
                        cfg.Query.RequiredDays, cfg.Doors.size(), cfg.Query.FirstSeenGlobal ? "true" : "false"));

  // 8: the report window, local midnights by calendar arithmetic.
  const ReportWindow window = reportWindowFor(day, goback);
  logToFile(fmt::format("Calculated report date range (inclusive): {} to {}", formatDate(window.startDate.Local.Date()),
                        formatDate(window.endDateInclusive)));
  logToFile(fmt::format("Database query range (exclusive end): >= {} and < {}", formatRFC3339(window.startDate),
                        formatRFC3339(window.endDateExclusive)));

  // 9-10: target doors.
  logToFile(fmt::format("Fetching ObjectIDs for {} configured doors...", cfg.Doors.size()));
  Result<std::vector<std::string>> doors = fetchTargetDoorIDs(cfg, opts.deadlines);
  if (!doors.ok()) {
    logToFile(fmt::format("❌ FATAL: Error fetching target door IDs: {}", doors.status().message()));
    return run.fatal(fmt::format("❌ Fatal error fetching target door IDs: {}{}", doors.status().message(),
                                 databaseHint(doors.status().message(), cfg)));
  }
  const std::vector<std::string> targetDoorIDs = std::move(doors).value();
  if (targetDoorIDs.empty()) {
    logToFile("❌ FATAL: None of the configured doors were found in the database.");
    return run.fatal("❌ None of the configured doors were found in the database.");
  }
  logToFile(fmt::format("✅ Found {} matching door ObjectIDs.", targetDoorIDs.size()));
  for (const auto& [id, name] : targetDoorMap) logToFile(fmt::format("   -> Door ID: {}, Name: {}", id, name));
  // A door that is not found changes the report (its people are missing):
  // the console says so, and the page marks it in the door list.
  const std::vector<std::string> missingDoors = doorsNotFound(cfg);
  if (const auto warning = doorsNotFoundWarning(missingDoors)) {
    logToFile(*warning);
    run.say(*warning);
  }

  // 11: activity and carriers.
  const std::string firstDay = formatDate(window.startDate.Local.Date());
  const std::string lastDay = formatDate(window.endDateInclusive);
  logToFile(fmt::format("Fetching activity for relevant employees (period: {} to {}, firstSeenGlobal: {})...", firstDay,
                        lastDay, cfg.Query.FirstSeenGlobal ? "true" : "false"));
  Result<EmployeeMap> employees =
      fetchActivityAndEmployees(cfg, targetDoorIDs, window.startDate, window.endDateExclusive, opts.deadlines);
  if (!employees.ok()) {
    logToFile(fmt::format("❌ FATAL: Error fetching activity and employee data: {}", employees.status().message()));
    return run.fatal(fmt::format("❌ Fatal error fetching activity and employee data: {}{}",
                                 employees.status().message(), databaseHint(employees.status().message(), cfg)));
  }
  const EmployeeMap relevantEmployees = std::move(employees).value();
  logToFile(fmt::format("✅ Found activity for {} relevant employees.", relevantEmployees.size()));
  // Carriers with activity but without details (removed, or not in the
  // carrier table) are left out of the report: the console says how many.
  if (const auto warning = carriersLeftOutWarning(employeeActivityMap)) {
    logToFile(*warning);
    run.say(*warning);
  }

  // 11b: the carriers of the configured units who never came, with empty
  // activity records; then who is in the whole-site report.
  EmployeeMap absentEmployees;
  if (cfg.Report.IncludeAbsent) {
    Result<EmployeeMap> active = fetchActiveCarriers(cfg, opts.deadlines);
    if (!active.ok()) {
      logToFile(fmt::format("❌ FATAL: Error fetching the carriers: {}", active.status().message()));
      return run.fatal(fmt::format("❌ Fatal error fetching the carriers: {}{}", active.status().message(),
                                   databaseHint(active.status().message(), cfg)));
    }
    absentEmployees = addAbsentCarriers(active.value(), configuredUnits(cfg), relevantEmployees);
  }
  const EmployeeMap teamEmployees = unionOf(relevantEmployees, absentEmployees);
  const EmployeeMap siteEmployees =
      cfg.Report.Units.empty() ? relevantEmployees : employeesOfUnits(teamEmployees, UnitSet(cfg.Report.Units));
  if (!cfg.Report.Units.empty()) {
    logToFile(fmt::format("The report lists the employees of the {} units of report.units: {}.",
                          cfg.Report.Units.size(), siteEmployees.size()));
  }

  // 12: the report bytes, in each format report.formats names. The
  // subject and customer name are also the workbook's title and company.
  const std::string emailSubject = fmt::format("Marvok Door Activity Report: {} - {}", firstDay, lastDay);
  const std::string customerName = cfg.Report.CustomerName.empty() ? kDefaultCustomerName : cfg.Report.CustomerName;
  const bool wantCsv = cfg.Report.writes(ReportFormat::Csv);
  const bool wantWorkbook = cfg.Report.writes(ReportFormat::Xlsx);
  std::string outputCSVBuffer;
  if (wantCsv) {
    logToFile("Building employee-centric CSV data...");
    Result<std::string> csv = buildEmployeeCentricCSV(cfg, siteEmployees, employeeActivityMap,
                                                      window.startDate.Local.Date(), window.endDateInclusive, goback);
    if (!csv.ok()) {
      logToFile(fmt::format("❌ FATAL: Error building CSV: {}", csv.status().message()));
      return run.fatal(fmt::format("❌ Fatal error building CSV: {}", csv.status().message()));
    }
    outputCSVBuffer = std::move(csv).value();
    logToFile(fmt::format("✅ CSV built successfully ({} bytes).", outputCSVBuffer.size()));
  }
  std::string workbook;
  if (wantWorkbook) {
    logToFile("Building the workbook (xlsx)...");
    WorkbookInput in;
    in.Cfg = &cfg;
    in.Employees = &siteEmployees;
    in.Activity = &employeeActivityMap;
    in.StartDate = window.startDate.Local.Date();
    in.EndDateInclusive = window.endDateInclusive;
    in.GoBack = goback;
    in.Title = emailSubject;
    in.CustomerName = customerName;
    in.Created = startedAt;
    in.LogSkips = !wantCsv;
    Result<std::string> book = buildReportWorkbook(in);
    if (!book.ok()) {
      logToFile(fmt::format("❌ FATAL: Error building workbook: {}", book.status().message()));
      return run.fatal(fmt::format("❌ Fatal error building workbook: {}", book.status().message()));
    }
    workbook = std::move(book).value();
    logToFile(fmt::format("✅ Workbook built successfully ({} bytes).", workbook.size()));
  }

  // 13: the report files, the CSV first; a failure is reported and the
  // mail still goes out with the bytes in memory. The console lines of this
  // step and the next are also the run's event.
  struct ReportFile {
    const char* what;  // "CSV", "workbook"
    std::string name;
    const std::string* bytes;
    const char* contentType;
  };
  std::vector<ReportFile> files;
  if (wantCsv) files.push_back({"CSV", reportFileName(window.today), &outputCSVBuffer, kCsvContentType});
  if (wantWorkbook) files.push_back({"workbook", workbookFileName(window.today), &workbook, kWorkbookContentType});
  std::string outcome;
  RunProblems problems;
  std::vector<MailAttachment> attachments;
  for (const ReportFile& f : files) {
    logToFile(fmt::format("Attempting to write {} to: {}", f.what, f.name));
    Status written = writeReportFile(inWorkDir(opts.workDir, f.name), *f.bytes);
    std::string said;
    if (!written.ok()) {
      logToFile(fmt::format("❌ Error writing {} file: {}", f.what, written.message()));
      said = fmt::format("❌ Error writing {}: {}", f.what, written.message());
      problems.add("report file " + f.name + " not saved");
    } else {
      logToFile(fmt::format("✅ Successfully wrote {} file.", f.what));
      said = "📄 Saved: " + f.name;
    }
    run.say(said);
    outcome += said + "\n";
    attachments.push_back({f.name, f.contentType, *f.bytes});
  }

  // Reports older than the site keeps, deleted relative to the run's date
  // (a --date run's, not today's). Also when today's report could not be
  // saved: how long the old ones may stay does not depend on it. A file
  // that is not deleted is a warning; the run goes on.
  if (cfg.Report.KeepDays) {
    const RetentionOutcome kept = removeOldReports(opts.workDir, window.today, *cfg.Report.KeepDays);
    if (kept.Warning) {
      run.say(kept.Summary);
      outcome += kept.Summary + "\n";
      problems.add("old reports not deleted");
    }
  } else {
    logToFile("Old reports are kept: report.keepdays is not set.");
  }

  // 14: the e-mails, built from the bytes in memory: the whole-site one and
  // one per distribution entry. The mail step prints its own lines: each
  // wait before another attempt, each mail's outcome and, after a failure,
  // the cause.
  MailStepInput mailIn;
  mailIn.cfg = &cfg;
  mailIn.subject = emailSubject;
  mailIn.firstDay = firstDay;
  mailIn.lastDay = lastDay;
  mailIn.startDate = window.startDate.Local.Date();
  mailIn.endDateInclusive = window.endDateInclusive;
  mailIn.today = window.today;
  mailIn.goback = goback;
  mailIn.created = startedAt;
  mailIn.customerName = customerName;
  mailIn.partnerName = cfg.Report.PartnerName.empty() ? kDefaultPartnerName : cfg.Report.PartnerName;
  mailIn.doorsNotFound = missingDoors;
  mailIn.siteAttachments = &attachments;
  mailIn.siteEmployees = &siteEmployees;
  mailIn.employees = &teamEmployees;
  mailIn.activity = &employeeActivityMap;
  MailEnv mailEnv = opts.mail;
  if (!mailEnv.Console) mailEnv.Console = [&run](ConsolePriority p, const std::string& line) { run.say(p, line); };
  const MailStepOutcome mail = runMailStep(mailIn, mailEnv);
  outcome += mail.Console;
  for (const std::string& p : mail.NotSent) problems.add(p);

  // 15: the end.
  const std::string closing = problems.closingLine();
  if (problems.any()) logToFile(closing);
  logToFile("--- Application End ---");
  run.say(ConsolePriority::Info, "");
  run.say(closing);
  outcome += closing;
  run.event(problems.any() ? EventKind::Warning : EventKind::Information, outcome);
  closeLogFile();
  if (problems.any() && cfg.Report.StrictExit) return kExitIncomplete;
  return 0;
}

}  // namespace marvok
