// Keeping reports only as long as the site wants (report.keepdays): after a
// run has saved its report, the reports in the working folder dated more
// than keepdays days before the run's date are deleted. Only regular files
// named exactly as a run names its report are ever touched; other names,
// folders, links and names whose date does not exist are left as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "base/timepoint.h"

namespace marvok {

// Whether a report of `fileDate` is past keeping on `runDate`: more than
// `keepDays` days before it. A report of the run's date or later never is.
bool isPastKeeping(const CivilDate& fileDate, const CivilDate& runDate, int64_t keepDays);

// The reports of a folder that are past keeping.
struct OldReports {
  std::vector<std::string> Names;  // oldest first; the names a run gives its reports
  int NotFiles = 0;                // entries with such a name that are a link or a folder: left alone
};

// REQUIRES: keepDays >= 1. Lists `folder`; the error is the listing's.
Result<OldReports> findOldReports(const std::string& folder, const CivilDate& runDate, int64_t keepDays);

// What removeOldReports did.
struct RetentionOutcome {
  int Deleted = 0;
  int Failed = 0;
  std::string Summary;  // the run-log line that sums it up
  bool Warning = false;  // Summary is a warning: something was not deleted
};

// REQUIRES: keepDays >= 1. Deletes the reports of `folder` that are past
// keeping on `runDate`, with one run-log line per deleted file, one warning
// line per file that could not be deleted, and the summary line (also
// returned). Never stops the run.
RetentionOutcome removeOldReports(const std::string& folder, const CivilDate& runDate, int64_t keepDays);

// The first day that is kept: reports dated before it are past keeping.
CivilDate firstDayKept(const CivilDate& runDate, int64_t keepDays);

}  // namespace marvok
