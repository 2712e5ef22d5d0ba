/*
 * Copies text piece by piece, one character or one undecodable byte each, until the next piece
 * would pass max.
 */
#include "oauth/endpoint_text.h"

#include "base/text.h"

namespace marvok {

std::string endpointText(std::string_view text, size_t max) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    size_t n = decodeUTF8(text, i, &cp);
    std::string piece;
    if (n == 0) {
      n = 1;
      piece = "?";
    } else if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
      piece = "?";
    } else {
      piece = std::string(text.substr(i, n));
    }
    // The dots are not counted: with max 300 the result can reach 303 bytes.
    if (out.size() + piece.size() > max) return out + "...";
    out += piece;
    i += n;
  }
  return out;
}

}  // namespace marvok
