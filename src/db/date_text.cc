/*
 * Reads a date at fixed positions, then an optional clock with a fraction, then an optional
 * offset, moving one position through the text. Each optional part either moves that position past
 * itself or leaves it alone, and the last length test refuses anything left over.
 */
#include "db/date_text.h"

namespace marvok {

namespace {

bool number(std::string_view s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

std::optional<LocalDateTime> parseDateTimeText(std::string_view s) {
  LocalDateTime t;
  if (!number(s, 0, 4, &t.Year) || s.size() < 10 || s[4] != '-' || !number(s, 5, 2, &t.Month) || s[7] != '-' ||
      !number(s, 8, 2, &t.Day))
    return std::nullopt;
  if (t.Year < 1 || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > daysInMonth(t.Year, t.Month))
    return std::nullopt;
  size_t at = 10;
  // A digit after the space means a clock. A sign is left for the offset check below, so
  // "2025-03-04 +01:00" counts as a date with an offset.
  if (at < s.size() && s[at] == ' ' && at + 1 < s.size() && s[at + 1] >= '0' && s[at + 1] <= '9') {
    if (!number(s, at + 1, 2, &t.Hour) || s.size() < at + 9 || s[at + 3] != ':' || !number(s, at + 4, 2, &t.Minute) ||
        s[at + 6] != ':' || !number(s, at + 7, 2, &t.Second))
      return std::nullopt;
    if (t.Hour > 23 || t.Minute > 59 || t.Second > 59) return std::nullopt;
    at += 9;
    if (at < s.size() && s[at] == '.') {
      ++at;
      int digits = 0;
      int64_t nanos = 0;
      // Stops at nine digits; a tenth stays unread and fails the final length test.
      while (at < s.size() && s[at] >= '0' && s[at] <= '9' && digits < 9) {
        nanos = nanos * 10 + (s[at] - '0');
        ++at, ++digits;
      }
      if (digits == 0) return std::nullopt;
      // Scales to nanoseconds: "1234567" has seven digits, so two more factors of ten give
      // 123456700.
      for (int i = digits; i < 9; ++i) nanos *= 10;
      t.Nanos = static_cast<int32_t>(nanos);
    }
  }
  int oh = 0, om = 0;
  if (at < s.size() && s[at] == ' ' && at + 7 == s.size() && (s[at + 1] == '+' || s[at + 1] == '-') &&
      number(s, at + 2, 2, &oh) && s[at + 4] == ':' && number(s, at + 5, 2, &om) && oh <= 14 && om <= 59)
    at = s.size();
  if (at != s.size()) return std::nullopt;
  t.Valid = true;
  return t;
}

}  // namespace marvok
