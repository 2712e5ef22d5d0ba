// UTF-8 <-> UTF-16 for the wide ODBC calls (SQLWCHAR is 16 bits wide with
// unixODBC). Wide calls keep texts intact whatever the client code page.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// Invalid UTF-8 bytes become U+FFFD.
std::u16string toUTF16(std::string_view s);
// Unpaired surrogates become U+FFFD.
std::string fromUTF16(std::u16string_view s);
// The same, appended to `out`.
void appendFromUTF16(std::string& out, std::u16string_view s);

}  // namespace marvok
