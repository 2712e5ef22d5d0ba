// The machine's local zone through the C library: TZ when it is set,
// /etc/localtime otherwise.
#include <ctime>

#include "base/timepoint.h"

namespace marvok {

ZonedTime toLocal(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  ZonedTime z;
  z.Unix = static_cast<int64_t>(t);
  z.OffsetSeconds = static_cast<int32_t>(tm.tm_gmtoff);
  z.Local.Valid = true;
  z.Local.Year = tm.tm_year + 1900;
  z.Local.Month = tm.tm_mon + 1;
  z.Local.Day = tm.tm_mday;
  z.Local.Hour = tm.tm_hour;
  z.Local.Minute = tm.tm_min;
  z.Local.Second = tm.tm_sec;
  return z;
}

// Not mktime(): what it makes of a midnight that does not exist, or exists
// twice, is the C library's own choice; the Windows build must give the same.
ZonedTime localMidnight(const CivilDate& d) {
  return firstInstantOfDay(d, [](int64_t t) { return toLocal(static_cast<std::time_t>(t)); });
}

}  // namespace marvok
