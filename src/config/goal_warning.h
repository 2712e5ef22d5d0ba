// The presence goal that says nothing: a requireddays that every employee
// meets (absent or 0) or that nobody can (more days than the window has).
#pragma once

#include <cstdint>
#include <string>

#include "config/config.h"

namespace marvok {

// The warning line ("⚠️ ...") for the run log, the console and --check, or
// "" when the goal can tell employees apart. `goback` is the validated
// window length.
std::string goalWarning(const QueryConfig& q, int64_t goback);

}  // namespace marvok
