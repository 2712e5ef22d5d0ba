/*
 * Copies strerror's text into a string the caller owns.
 */
#include <cstring>

#include "base/os_error.h"

namespace marvok {

std::string systemErrorText(int code) { return std::strerror(code); }

}  // namespace marvok
