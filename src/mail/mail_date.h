// The Date header of the report e-mail.
#pragma once

#include <ctime>
#include <string>

namespace marvok {

// `t` in the machine's local zone as an RFC 5322 date-time with a numeric
// zone, e.g. "Tue, 07 Jan 2025 09:05:03 +0100" ("+0000" for UTC). Day and
// month names are English whatever the locale.
std::string formatMailDate(std::time_t t);

}  // namespace marvok
