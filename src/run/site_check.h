// marvok-report --check: proves a site's set-up while the administrator is
// still at the keyboard. It loads config.yaml, logs in to the database,
// looks up the doors, runs the activity and carrier statements for an empty
// window, opens a mail session up to AUTH and ends it with QUIT, and checks
// that the working directory takes a report. One console line per check;
// no report, no e-mail, no run log (the last run's marvok-log.txt stays as
// it was).
#pragma once

#include "run/report_run.h"

namespace marvok {

// Returns 0 when every check passed, 1 otherwise. Reads opts.workDir,
// opts.out, opts.now, opts.deadlines and opts.mail.Timeouts.
int runCheck(const RunOptions& opts);

}  // namespace marvok
