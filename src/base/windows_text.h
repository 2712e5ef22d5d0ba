// UTF-8 <-> UTF-16 for the Windows API's wide (...W) functions; the program
// keeps every text, file names included, in UTF-8. Windows builds only.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// Invalid UTF-8 becomes U+FFFD.
std::wstring widen(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view wide);

}  // namespace marvok
