// The operating system's own words for an error code, for error texts that
// end in the cause: strerror() on POSIX (errno values), the system message
// table on Windows (GetLastError() / WSAGetLastError() values, as UTF-8).
#pragma once

#include <string>

namespace marvok {

std::string systemErrorText(int code);

}  // namespace marvok
