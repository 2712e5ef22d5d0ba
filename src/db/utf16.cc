/*
 * Converts between UTF-8 and UTF-16 one code point at a time, replacing malformed input instead of
 * failing.
 */
#include "db/utf16.h"

#include "base/text.h"

namespace marvok {

std::u16string toUTF16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = decodeUTF8(s, i, &cp);
    // One byte is skipped, so decoding resumes right after the bad one.
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // U+1F6AA leaves 0xF6AA, whose upper bits 0x3D and lower ten bits 0x2AA give D83D DEAA.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::string fromUTF16(std::u16string_view s) {
  std::string out;
  appendFromUTF16(out, s);
  return out;
}

void appendFromUTF16(std::string& out, std::u16string_view s) {
  out.reserve(out.size() + s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp < 0x80) {  // the common case, without the general encoder
      out += static_cast<char>(cp);
      continue;
    }
    // The bound is tested before s[i + 1] is read; a high surrogate at the end falls through to
    // the replacement.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    appendUTF8(out, cp);
  }
}

}  // namespace marvok
