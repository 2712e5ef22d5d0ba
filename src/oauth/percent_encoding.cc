/*
 * Encodes text byte by byte, so each input byte becomes one or three output characters.
 */
#include "oauth/percent_encoding.h"

#include <cctype>

namespace marvok {

std::string percentEncode(std::string_view s, bool upperCaseHex) {
  const char* hex = upperCaseHex ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // Unsigned bytes keep values above 127 non-negative, as std::isalnum and the index into hex
  // need.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace marvok
