// Windows' own case tables through LCMapStringEx in the invariant locale, so
// that the result does not depend on the machine's language settings.
#include <windows.h>

#include "base/text_case.h"

namespace marvok {

char32_t lowerCodePoint(char32_t cp) {
  wchar_t in[2];
  int n = 1;
  if (cp < 0x10000) {
    in[0] = static_cast<wchar_t>(cp);
  } else {
    in[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    n = 2;
  }
  wchar_t out[4];
  const int m = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, in, n, out, 4, nullptr, nullptr, 0);
  if (m == 1 && n == 1) return static_cast<char32_t>(out[0]);
  if (m == 2 && out[0] >= 0xD800 && out[0] < 0xDC00 && out[1] >= 0xDC00 && out[1] < 0xE000) {
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (static_cast<char32_t>(out[1]) - 0xDC00);
  }
  return cp;
}

}  // namespace marvok
