// The Unicode lower case of one code point, from the system's case tables:
// glibc's built-in C.UTF-8 locale on POSIX, the invariant locale on Windows.
// Code points without a lower case come back unchanged.
#pragma once

namespace marvok {

char32_t lowerCodePoint(char32_t cp);

}  // namespace marvok
