#include "report/report_name.h"

#include <limits>

namespace marvok {

namespace {

template <typename Char>
bool isDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

// The units of `s` equal the ASCII text `ascii`, unit for unit.
template <typename Char>
bool equalsAscii(std::basic_string_view<Char> s, std::string_view ascii) {
  if (s.size() != ascii.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != Char(ascii[i])) return false;
  return true;
}

// A non-empty run of decimal digits that fits; false otherwise.
template <typename Char, typename Int>
bool parseDigits(std::basic_string_view<Char> s, Int* out) {
  if (s.empty()) return false;
  Int v = 0;
  for (Char c : s) {
    if (!isDigit(c)) return false;
    const Int d = static_cast<Int>(c - Char('0'));
    if (v > (std::numeric_limits<Int>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

template <typename Char>
std::optional<CivilDate> dateOf(std::basic_string_view<Char> name) {
  // "YYYY-MM-DD" and a report's suffix, nothing before or after.
  if (name.size() < 10) return std::nullopt;
  const std::basic_string_view<Char> suffix = name.substr(10);
  if (!equalsAscii(suffix, kReportSuffix) && !equalsAscii(suffix, kWorkbookSuffix)) return std::nullopt;
  if (name[4] != Char('-') || name[7] != Char('-')) return std::nullopt;
  int year = 0, month = 0, day = 0;
  if (!parseDigits(name.substr(0, 4), &year) || !parseDigits(name.substr(5, 2), &month) ||
      !parseDigits(name.substr(8, 2), &day)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return CivilDate{year, month, day};
}

template <typename Char>
unsigned long ownerOf(std::basic_string_view<Char> name) {
  if (name.size() < 2 || name[0] != Char('.')) return 0;
  // The last ".tmp-": neither the report's name nor the counters hold one.
  size_t tmp = std::basic_string_view<Char>::npos;
  for (size_t i = name.size(); i-- > 1;) {
    if (equalsAscii(name.substr(i, 5), ".tmp-")) {
      tmp = i;
      break;
    }
  }
  // Runs only ever write through a temporary file of a report's own name.
  if (tmp == std::basic_string_view<Char>::npos || !dateOf(name.substr(1, tmp - 1))) return 0;
  const std::basic_string_view<Char> rest = name.substr(tmp + 5);
  const size_t dash = rest.find(Char('-'));
  if (dash == std::basic_string_view<Char>::npos) return 0;
  unsigned long pid = 0;
  unsigned attempt = 0;
  if (!parseDigits(rest.substr(0, dash), &pid) || !parseDigits(rest.substr(dash + 1), &attempt)) return 0;
  return pid;
}

}  // namespace

std::string reportFileName(const CivilDate& day) { return formatDate(day) + std::string(kReportSuffix); }

std::string workbookFileName(const CivilDate& day) { return formatDate(day) + std::string(kWorkbookSuffix); }

std::optional<CivilDate> reportFileDate(std::string_view name) { return dateOf(name); }
std::optional<CivilDate> reportFileDate(std::wstring_view name) { return dateOf(name); }
unsigned long temporaryReportOwner(std::string_view name) { return ownerOf(name); }
unsigned long temporaryReportOwner(std::wstring_view name) { return ownerOf(name); }

}  // namespace marvok
