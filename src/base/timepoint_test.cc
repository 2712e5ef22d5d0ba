/*
 * Checks date arithmetic, weekdays and local midnights, mostly by comparing formatted text, so the
 * formatters are tested along with the values they print. The zone tests create a ScopedTZ before
 * calling localMidnight, because its answer depends on the local zone.
 */
#include "base/timepoint.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "support/scoped_env.h"

namespace marvok {
namespace {

using testing::ScopedTZ;

TEST(CivilDate, ArithmeticAcrossMonthsYearsAndLeapDays) {
  struct Case { CivilDate from; int64_t days; const char* want; };
  // The 365 days back from 2025-01-01 stop at January 2 because 2024 has 366; 1900 has no leap day
  // but 2000 does, by the 100 and 400 year rules.
  const Case cases[] = {
      {{2025, 3, 1}, -1, "2025-02-28"},
      {{2024, 3, 1}, -1, "2024-02-29"},
      {{2025, 1, 1}, -365, "2024-01-02"},
      {{2000, 2, 28}, 1, "2000-02-29"},
      {{1900, 2, 28}, 1, "1900-03-01"},
      {{1969, 12, 31}, 1, "1970-01-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDate(addDays(c.from, c.days)), c.want);
}

TEST(CivilDate, Weekdays) {
  EXPECT_EQ(weekdayOf({2025, 3, 4}), 2);    // Tuesday
  EXPECT_EQ(weekdayOf({1970, 1, 1}), 4);    // Thursday
  // This is day -4, the lowest one that weekdayOf handles in its first branch: (-4 + 4) % 7 = 0.
  EXPECT_EQ(weekdayOf({1969, 12, 28}), 0);  // Sunday
  EXPECT_EQ(weekdayOf({2024, 2, 29}), 4);
}

TEST(LocalMidnight, StaysAtMidnightAcrossDaylightSaving) {
  ScopedTZ tz("Europe/Amsterdam");
  // 2025-03-30 has 23 hours in Amsterdam.
  ZonedTime before = localMidnight({2025, 3, 30});
  ZonedTime after = localMidnight({2025, 3, 31});
  EXPECT_EQ(formatRFC3339(before), "2025-03-30T00:00:00+01:00");
  EXPECT_EQ(formatRFC3339(after), "2025-03-31T00:00:00+02:00");
  EXPECT_EQ(after.Unix - before.Unix, 23 * 3600);
}

TEST(FormatRFC3339, UsesZForUtcAndSignedOffsetsElsewhere) {
  {
    ScopedTZ tz("UTC");
    EXPECT_EQ(formatRFC3339(localMidnight({2025, 3, 1})), "2025-03-01T00:00:00Z");
  }
  {
    ScopedTZ tz("America/St_Johns");
    // An offset of -12600 s checks that the sign is taken off before dividing: 3 hours and 30
    // minutes.
    EXPECT_EQ(formatRFC3339(localMidnight({2025, 1, 15})), "2025-01-15T00:00:00-03:30");
  }
}

}  // namespace
}  // namespace marvok
