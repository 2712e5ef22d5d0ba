#include "base/printable.h"

#include "base/text.h"

namespace marvok {

std::string printableExcerpt(std::string_view text, size_t max) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    const size_t len = decodeUTF8(text, i, &cp);
    std::string piece;
    if (len == 0) {
      piece = "?";
      i += 1;
    } else {
      if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
        piece = " ";
      } else {
        piece.assign(text.substr(i, len));
      }
      i += len;
    }
    if (piece == " " && (out.empty() || out.back() == ' ')) continue;
    if (chars == max) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      return out + "...";
    }
    out += piece;
    ++chars;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace marvok
