// The dated report file in the working folder. It is replaced in one step,
// so a reader never sees a half-written report under the final name.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"
#include "base/timepoint.h"

namespace marvok {

// "YYYY-MM-DD-DoorActivityReport.csv" for the day of the run.
std::string reportFileName(const CivilDate& today);

// Writes `bytes` to a new temporary file beside `path` (mode 0644 before the
// umask), then renames it over `path`, replacing any file there. On any
// failure the temporary file is removed, `path` is left as it was, and the
// error names the file and the cause.
Status writeReportFile(const std::string& path, std::string_view bytes);

// Proves that writeReportFile could save a report at `path`: creates the
// temporary file it would write there and removes it again, so that nothing
// is left behind. The error reads as writeReportFile's would.
Status checkReportWritable(const std::string& path);

}  // namespace marvok
