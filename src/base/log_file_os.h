// The run log's file as each system provides it: created or truncated, written
// with one call per message (so a run that dies leaves whole lines), and open
// to other programs for reading while the run writes it. The log keeps the
// file as a C runtime descriptor on every system.
#pragma once

#include <string>
#include <string_view>

#include "base/status.h"

namespace marvok {

// Errors read "open PATH: <cause>".
Result<int> openLogDescriptor(const std::string& path);
// Writes all of `bytes`; the error is the cause alone.
Status writeLogDescriptor(int fd, std::string_view bytes);
void closeLogDescriptor(int fd);
// Whether openLogDescriptor(path) could open an existing log for writing,
// without creating, truncating or writing it; a missing log is no error.
// Errors read as openLogDescriptor's.
Status checkLogDescriptorWritable(const std::string& path);

}  // namespace marvok
