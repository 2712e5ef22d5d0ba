// The report run: the program's only control flow, from the run log to the
// e-mail. Everything a test needs to vary (clock, folder, deadlines, console)
// comes in through RunOptions; the program itself uses the defaults.
#pragma once

#include <ctime>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "base/event_log.h"
#include "db/queries.h"
#include "mail/send_email.h"
#include "base/timepoint.h"

namespace marvok {

struct RunOptions {
  std::string workDir = ".";        // where config.yaml, the log and the report live
  std::function<std::time_t()> now;  // empty: the system clock
  std::ostream* out = nullptr;       // empty: std::cout
  std::ostream* err = nullptr;       // empty: std::cerr
  // Standard output / error is the journal (systemd): console lines carry
  // their priority prefix there.
  bool journalOut = false;
  bool journalErr = false;
  DbDeadlines deadlines;             // the three database steps
  MailEnv mail;                      // boundary randomness, Date clock, SMTP time limits, retry waits
  // The run's one event (error, warning or information); empty: writeEvent.
  std::function<void(EventKind, const std::string&)> event;
  // --date: the run as it would have been on that day (no later than today,
  // which the command line makes sure of); empty: today.
  std::optional<CivilDate> reportDate;
};

// `name` in the working directory `dir` ("." leaves it as it is).
std::string inWorkDir(const std::string& dir, const std::string& name);

// Shown in the e-mail when config.yaml does not name them.
inline constexpr const char* kDefaultCustomerName = "AEOS site";
inline constexpr const char* kDefaultPartnerName = "Pellago";

// The report window: the `goback` whole days before the run's date, local
// time. A day begins at its first instant (where the clocks skip midnight,
// when they jump).
struct ReportWindow {
  CivilDate today;             // the run's date: names the report file
  ZonedTime startDate;         // first instant of the day `goback` days before it
  ZonedTime endDateExclusive;  // first instant of the run's date
  CivilDate endDateInclusive;  // the window's last day
};
ReportWindow reportWindow(std::time_t now, int goback);
// The window of a run whose date is `day` (--date).
ReportWindow reportWindowFor(const CivilDate& day, int goback);
// The run's date: opts.reportDate, else the local date at `now`.
CivilDate runDate(const RunOptions& opts, std::time_t now);

// Runs one report; returns the process exit status (0 completed, 1 fatal
// stop, kExitIncomplete with report.strictexit when something did not
// complete).
int runReport(const RunOptions& opts);

}  // namespace marvok
