// The machine's local zone from Windows' own time-zone setting (Settings >
// Time & language, tzutil), with the daylight-saving rules of the year in
// question. The C runtime's TZ variable plays no part: on Windows it is not
// how a machine's zone is chosen, and a stray value would shift every time.
#include "base/local_zone_windows.h"

#include <cstdint>

namespace marvok {

namespace {

constexpr int64_t kSecondsPerDay = 86400;

SYSTEMTIME systemTimeOf(int64_t unixSeconds) {
  int64_t days = unixSeconds / kSecondsPerDay;
  int64_t secs = unixSeconds % kSecondsPerDay;
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  const CivilDate d = civilFromDays(days);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(d.Year);
  st.wMonth = static_cast<WORD>(d.Month);
  st.wDayOfWeek = static_cast<WORD>(weekdayOf(d));
  st.wDay = static_cast<WORD>(d.Day);
  st.wHour = static_cast<WORD>(secs / 3600);
  st.wMinute = static_cast<WORD>(secs % 3600 / 60);
  st.wSecond = static_cast<WORD>(secs % 60);
  return st;
}

// The clock reading as if it were UTC: for a local reading, the local
// seconds since the epoch.
int64_t secondsOf(const SYSTEMTIME& st) {
  return daysFromCivil(CivilDate{st.wYear, st.wMonth, st.wDay}) * kSecondsPerDay + st.wHour * 3600 +
         st.wMinute * 60 + st.wSecond;
}

bool utcToLocal(const SYSTEMTIME& utc, SYSTEMTIME* local, const ZoneRules& rules) {
  const auto rulesFor = [&](int year, TIME_ZONE_INFORMATION* tz) {
    return year >= 1601 && year <= 30827 && rules(year, tz);
  };
  TIME_ZONE_INFORMATION tz{};
  if (!rulesFor(utc.wYear, &tz) || !SystemTimeToTzSpecificLocalTime(&tz, &utc, local)) return false;
  // Around New Year the local year may differ, and with it the rules.
  if (local->wYear != utc.wYear) {
    return rulesFor(local->wYear, &tz) && SystemTimeToTzSpecificLocalTime(&tz, &utc, local);
  }
  return true;
}

}  // namespace

bool machineZoneRules(int year, TIME_ZONE_INFORMATION* tz) {
  return GetTimeZoneInformationForYear(static_cast<USHORT>(year), nullptr, tz) != FALSE;
}

ZonedTime toLocalUnder(std::time_t t, const ZoneRules& rules) {
  const SYSTEMTIME utc = systemTimeOf(static_cast<int64_t>(t));
  SYSTEMTIME local{};
  if (!utcToLocal(utc, &local, rules)) local = utc;
  ZonedTime z;
  z.Unix = static_cast<int64_t>(t);
  z.OffsetSeconds = static_cast<int32_t>(secondsOf(local) - z.Unix);
  z.Local.Valid = true;
  z.Local.Year = local.wYear;
  z.Local.Month = local.wMonth;
  z.Local.Day = local.wDay;
  z.Local.Hour = local.wHour;
  z.Local.Minute = local.wMinute;
  z.Local.Second = local.wSecond;
  return z;
}

// Not TzSpecificLocalTimeToSystemTime(): it reads a midnight that the clocks
// skip with the summer offset, 23:00 of the day before, and the report window
// would then gain or lose an hour against the Linux build's.
ZonedTime localMidnightUnder(const CivilDate& d, const ZoneRules& rules) {
  return firstInstantOfDay(d, [&](int64_t t) { return toLocalUnder(static_cast<std::time_t>(t), rules); });
}

ZonedTime toLocal(std::time_t t) { return toLocalUnder(t, machineZoneRules); }

ZonedTime localMidnight(const CivilDate& d) { return localMidnightUnder(d, machineZoneRules); }

}  // namespace marvok
