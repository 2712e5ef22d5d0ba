#include <locale.h>
#include <wctype.h>

#include "base/text_case.h"

namespace marvok {

namespace {
// glibc's C.UTF-8 locale carries the Unicode case tables; it is built in,
// so it exists on every machine whatever locales are installed.
locale_t utf8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}
}  // namespace

char32_t lowerCodePoint(char32_t cp) {
  locale_t loc = utf8Locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}

}  // namespace marvok
