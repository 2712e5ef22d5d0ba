// The first instant of a day in zones whose clocks change at midnight, shared
// by the Linux and the Windows tests so that both builds are held to the same
// report window. Checked against `zdump -v` (tzdata 2024a and later): Azores,
// Havana, Beirut and Santiago skip 00:00 when summer time begins, so their day
// begins at 01:00; Azores and Havana show 00:00 twice when it ends, and the
// day begins at the first; Beirut and Cairo go back from 24:00 to 23:00.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/timepoint.h"

namespace marvok::testing {

struct DayStartCase {
  const char* zone;  // IANA name, as in TZ
  CivilDate day;
  int64_t unix;      // the day's first instant
  const char* local; // that instant in RFC 3339
};

inline const std::vector<DayStartCase>& dayStartCases() {
  static const std::vector<DayStartCase> cases = {
      {"Europe/Amsterdam", {2025, 3, 30}, 1743289200, "2025-03-30T00:00:00+01:00"},  // clocks change at 02:00
      {"Europe/Amsterdam", {2025, 10, 26}, 1761429600, "2025-10-26T00:00:00+02:00"},
      {"Atlantic/Azores", {2025, 3, 30}, 1743296400, "2025-03-30T01:00:00Z"},  // 00:00 skipped
      {"Atlantic/Azores", {2024, 3, 31}, 1711846800, "2024-03-31T01:00:00Z"},
      {"Atlantic/Azores", {2025, 10, 26}, 1761436800, "2025-10-26T00:00:00Z"},  // 00:00 twice
      {"America/Havana", {2025, 3, 9}, 1741496400, "2025-03-09T01:00:00-04:00"},
      {"America/Havana", {2024, 3, 10}, 1710046800, "2024-03-10T01:00:00-04:00"},
      {"America/Havana", {2025, 11, 2}, 1762056000, "2025-11-02T00:00:00-04:00"},
      {"Asia/Beirut", {2025, 3, 30}, 1743285600, "2025-03-30T01:00:00+03:00"},
      {"Asia/Beirut", {2024, 3, 31}, 1711836000, "2024-03-31T01:00:00+03:00"},
      {"Asia/Beirut", {2025, 10, 25}, 1761339600, "2025-10-25T00:00:00+03:00"},  // 25 hours long
      {"Asia/Beirut", {2025, 10, 26}, 1761429600, "2025-10-26T00:00:00+02:00"},
      {"America/Santiago", {2025, 9, 7}, 1757217600, "2025-09-07T01:00:00-03:00"},
      {"America/Santiago", {2024, 9, 8}, 1725768000, "2024-09-08T01:00:00-03:00"},
      {"America/Santiago", {2023, 9, 3}, 1693713600, "2023-09-03T01:00:00-03:00"},
      {"America/Santiago", {2025, 4, 6}, 1743912000, "2025-04-06T00:00:00-04:00"},
      {"Africa/Cairo", {2025, 4, 25}, 1745532000, "2025-04-25T01:00:00+03:00"},
      {"Africa/Cairo", {2024, 4, 26}, 1714082400, "2024-04-26T01:00:00+03:00"},
      {"Africa/Cairo", {2025, 10, 30}, 1761771600, "2025-10-30T00:00:00+03:00"},
      {"Africa/Cairo", {2025, 10, 31}, 1761861600, "2025-10-31T00:00:00+02:00"},
  };
  return cases;
}

inline std::vector<DayStartCase> dayStartCasesIn(const std::string& zone) {
  std::vector<DayStartCase> out;
  for (const DayStartCase& c : dayStartCases())
    if (zone == c.zone) out.push_back(c);
  return out;
}

}  // namespace marvok::testing
