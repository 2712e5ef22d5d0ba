// The report run: the program's only control flow, from the run log to the
// e-mail. Everything a test needs to vary (clock, folder, deadlines, console)
// comes in through RunOptions; the program itself uses the defaults.
#pragma once

#include <ctime>
#include <functional>
#include <iosfwd>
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
  DbDeadlines deadlines;             // the three database steps
  MailEnv mail;                      // boundary randomness, Date clock, SMTP time limits, retry waits
  // The run's one event (error, warning or information); empty: writeEvent.
  std::function<void(EventKind, const std::string&)> event;
};

// `name` in the working directory `dir` ("." leaves it as it is).
std::string inWorkDir(const std::string& dir, const std::string& name);

// Shown in the e-mail when config.yaml does not name them.
inline constexpr const char* kDefaultCustomerName = "AEOS site";
inline constexpr const char* kDefaultPartnerName = "Pellago";

// The report window: the `goback` whole days before today, local time.
struct ReportWindow {
  CivilDate today;             // names the report file
  ZonedTime startDate;         // local midnight `goback` days before today
  ZonedTime endDateExclusive;  // today's local midnight
  CivilDate endDateInclusive;  // the window's last day
};
ReportWindow reportWindow(std::time_t now, int goback);

// Runs one report; returns the process exit status (0 completed, 1 fatal stop).
int runReport(const RunOptions& opts);

}  // namespace marvok
