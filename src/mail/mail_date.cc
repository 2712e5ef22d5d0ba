/*
 * Builds the date text from a single conversion to local time, so the clock fields and the zone
 * offset belong to the same instant.
 */
#include "mail/mail_date.h"

#include <fmt/format.h>

#include "base/timepoint.h"

namespace marvok {

std::string formatMailDate(std::time_t t) {
  // Starts with Sunday, so weekdayOf must give 0 for it.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const ZonedTime z = toLocal(t);
  const LocalDateTime& l = z.Local;
  const long offset = z.OffsetSeconds;  // seconds east of UTC
  const char sign = offset < 0 ? '-' : '+';
  // The sign is split off first, so that -12600 s becomes 210 minutes and prints as "-0330".
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", kDays[weekdayOf(l.Date())], l.Day,
                     kMonths[l.Month - 1], l.Year, l.Hour, l.Minute, l.Second, sign, minutes / 60, minutes % 60);
}

}  // namespace marvok
