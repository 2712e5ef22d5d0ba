// The dated report file in the working folder. It is replaced in one step,
// so a reader never sees a half-written report under the final name.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "base/timepoint.h"
#include "report/report_name.h"

namespace marvok {

// Writes `bytes` to a new temporary file beside `path` (mode 0644 before the
// umask), then renames it over `path`, replacing any file there. On any
// failure the temporary file is removed, `path` is left as it was, and the
// error names the file and the cause. On Windows a target that another
// program holds open for a moment (a virus scanner, a spreadsheet) is tried
// again for about 10 s before the run gives up.
Status writeReportFile(const std::string& path, std::string_view bytes);

// Removes, from the folder of `path`, the temporary report files that a run
// killed before its final rename left behind (".<report name>.tmp-PID-N" of a
// process that no longer runs). writeReportFile calls it first. A file that
// cannot be removed is left: it is only clutter.
void removeStaleReportTemps(const std::string& path);

// Proves that writeReportFile could save a report at `path`: creates the
// temporary file it would write there and removes it again, so that nothing
// is left behind. The error reads as writeReportFile's would.
Status checkReportWritable(const std::string& path);

}  // namespace marvok
