/*
 * Fits report strings to worksheet cells: text within the length limit, clock times as minutes,
 * and widths counted in characters.
 */
#include "report/workbook_cells.h"

#include "base/text.h"

namespace marvok {

FittedCell fitExcelCell(std::string_view value) {
  FittedCell out;
  size_t units = 0;
  size_t i = 0;
  bool clean = true;  // valid UTF-8 so far: copy the bytes in one go at the end
  std::string rebuilt;
  while (i < value.size()) {
    char32_t cp = 0;
    size_t n = decodeUTF8(value, i, &cp);
    if (n == 0) {
      // From the first undecodable byte on, the text is rebuilt, each such byte becoming U+FFFD.
      if (clean) rebuilt.assign(value.substr(0, i));
      clean = false;
      cp = 0xFFFD;
      n = 1;
    }
    // The limit counts UTF-16 units: with 32766 of 32767 used, an emoji needs two and is dropped
    // whole.
    const size_t width = cp > 0xFFFF ? 2 : 1;
    if (units + width > kExcelMaxCellChars) {
      out.Cut = true;
      break;
    }
    units += width;
    if (!clean) appendUTF8(rebuilt, cp);
    i += n;
  }
  out.Text = clean ? std::string(value.substr(0, i)) : std::move(rebuilt);
  return out;
}

std::optional<int> clockMinutes(std::string_view t) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (t.size() != 5 || t[2] != ':' || !digit(t[0]) || !digit(t[1]) || !digit(t[3]) || !digit(t[4])) {
    return std::nullopt;
  }
  const int h = (t[0] - '0') * 10 + (t[1] - '0');
  const int m = (t[3] - '0') * 10 + (t[4] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  // "08:30" gives 510; "24:00" was refused above.
  return h * 60 + m;
}

size_t displayLength(std::string_view text) {
  size_t n = 0;
  // UTF-8 continuation bytes are skipped, so "é" counts once.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace marvok
