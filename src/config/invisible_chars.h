// Characters that cannot be seen, or that look like a space but are none,
// found in a value of config.yaml. A door or unit name that holds one never
// matches the database's name although it looks the same on screen; an
// address or a user name that holds one is refused by the mail server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/decoder.h"

namespace marvok {

// Refused in names, addresses and user names: control characters, the
// no-break and other typographic spaces, zero-width characters, the bidi
// controls, U+FEFF and a byte that is not UTF-8 (reported as U+FFFD).
bool isInvisibleInName(char32_t cp);

// "U+00A0 (a no-break space)", for messages.
std::string invisibleCharName(char32_t cp);

// The first character for which `refused` holds, with its byte offset; a
// byte that is not UTF-8 counts as U+FFFD.
struct FoundChar {
  size_t offset = 0;
  char32_t cp = 0;
};
std::optional<FoundChar> findChar(std::string_view text, bool (*refused)(char32_t));

// The advice that follows the character's name: a no-break space looks
// like a space, the others cannot be seen at all.
std::string invisibleCharCure(char32_t cp);

namespace config_decode {

// Refuses a name or address (`what`, e.g. "doors", "smtp.smtpuser") whose
// scalar `n` holds an invisible character, naming the line and column of the
// character in the file; true when the value is clean (or not a scalar).
bool checkVisible(Decoder& d, const yaml::Node* n, std::string_view what);

}  // namespace config_decode
}  // namespace marvok
