// Calendar dates, wall-clock date-times and instants in the machine's local
// zone. Date-times read from the database are wall-clock values with no zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace marvok {

struct CivilDate {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31

  bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 (proleptic Gregorian) and back.
int64_t daysFromCivil(const CivilDate& d);
CivilDate civilFromDays(int64_t days);
CivilDate addDays(const CivilDate& d, int64_t days);
// 0 = Sunday .. 6 = Saturday.
int weekdayOf(const CivilDate& d);
// REQUIRES: 1 <= month <= 12. The number of days of that month.
int daysInMonth(int year, int month);
// YYYY-MM-DD
std::string formatDate(const CivilDate& d);

// A wall-clock date-time; Valid is false for the "zero" value (no time).
struct LocalDateTime {
  bool Valid = false;
  int Year = 0, Month = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0;
  int32_t Nanos = 0;

  bool IsZero() const { return !Valid; }
  CivilDate Date() const { return CivilDate{Year, Month, Day}; }
  int SecondsOfDay() const { return Hour * 3600 + Minute * 60 + Second; }
};

// "HH:MM" and "HH:MM:SS" of a wall-clock time.
std::string formatHHMM(const LocalDateTime& t);
std::string formatHHMMSS(const LocalDateTime& t);

// An instant together with the local wall clock and zone offset at it.
struct ZonedTime {
  int64_t Unix = 0;           // seconds since the epoch
  int32_t OffsetSeconds = 0;  // east of UTC
  LocalDateTime Local;        // wall clock in the zone at that instant
};

// The instant `t` in the machine's local zone: the C library's zone (TZ) on
// POSIX, the time-zone setting of Windows on Windows.
ZonedTime toLocal(std::time_t t);
// The first instant of `d` in the local zone: its midnight (the first one when
// the clocks go back over midnight), or, where the clocks skip midnight, the
// moment they jump. Every system gives the same answer (firstInstantOfDay).
ZonedTime localMidnight(const CivilDate& d);
// The first instant of `d` in the zone that `zoneAt` describes (an instant
// with its offset and wall clock there). Assumes the zone changes its offset
// at most once within a day of that midnight.
ZonedTime firstInstantOfDay(const CivilDate& d, const std::function<ZonedTime(int64_t)>& zoneAt);
// 2025-03-01T00:00:00+01:00, or ...Z when the offset is zero.
std::string formatRFC3339(const ZonedTime& t);

}  // namespace marvok
