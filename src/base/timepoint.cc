#include "base/timepoint.h"

#include <fmt/format.h>

#include <algorithm>

namespace marvok {

// Howard Hinnant's civil-date algorithms.
int64_t daysFromCivil(const CivilDate& d) {
  int64_t y = d.Year - (d.Month <= 2 ? 1 : 0);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t mp = (d.Month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + d.Day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(y), m, d};
}

CivilDate addDays(const CivilDate& d, int64_t days) { return civilFromDays(daysFromCivil(d) + days); }

int weekdayOf(const CivilDate& d) {
  const int64_t z = daysFromCivil(d);
  return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

std::string formatDate(const CivilDate& d) { return fmt::format("{:04d}-{:02d}-{:02d}", d.Year, d.Month, d.Day); }

std::string formatHHMM(const LocalDateTime& t) { return fmt::format("{:02d}:{:02d}", t.Hour, t.Minute); }

std::string formatHHMMSS(const LocalDateTime& t) {
  return fmt::format("{:02d}:{:02d}:{:02d}", t.Hour, t.Minute, t.Second);
}

ZonedTime firstInstantOfDay(const CivilDate& d, const std::function<ZonedTime(int64_t)>& zoneAt) {
  constexpr int64_t kDay = 86400;
  const int64_t wall = daysFromCivil(d) * kDay;  // the midnight's wall clock, read as if it were UTC
  // The offsets in force a day before and a day after that midnight; when the
  // zone changes its clocks near it, these are the two sides of the change.
  const int64_t before = zoneAt(wall - kDay).OffsetSeconds;
  const int64_t after = zoneAt(wall + kDay).OffsetSeconds;
  bool found = false;
  ZonedTime first;
  for (const int64_t offset : {before, after}) {
    const ZonedTime z = zoneAt(wall - offset);
    if (z.Local.Date() == d && z.Local.SecondsOfDay() == 0 && (!found || z.Unix < first.Unix)) {
      first = z;
      found = true;
    }
  }
  if (found) return first;
  // Midnight was skipped (the clocks went forward over it): the day begins at
  // the jump, which lies between the readings of midnight under either offset.
  int64_t lo = wall - std::max(before, after);  // still the day before
  int64_t hi = wall - std::min(before, after);  // already this day
  if (!(zoneAt(lo).Local.Date() != d && zoneAt(hi).Local.Date() == d)) return zoneAt(wall - before);
  while (hi - lo > 1) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (zoneAt(mid).Local.Date() == d) hi = mid;
    else lo = mid;
  }
  return zoneAt(hi);
}

std::string formatRFC3339(const ZonedTime& t) {
  const LocalDateTime& l = t.Local;
  std::string s = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", l.Year, l.Month, l.Day, l.Hour, l.Minute,
                              l.Second);
  if (t.OffsetSeconds == 0) return s + "Z";
  int off = t.OffsetSeconds;
  char sign = '+';
  if (off < 0) {
    sign = '-';
    off = -off;
  }
  return s + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

}  // namespace marvok
