// Date-times that SQL Server sends as text to TDS 7.1/7.2 clients.
#include "db/date_text.h"

#include <gtest/gtest.h>

namespace marvok {
namespace {

TEST(DateText, SqlServersTextFormsGiveTheirWallClock) {
  struct Case {
    const char* text;
    const char* want;  // "YYYY-MM-DD HH:MM:SS nanos", or "" for none
  };
  const Case cases[] = {
      {"2025-03-04", "2025-03-04 00:00:00 0"},                                  // date
      {"2025-03-04 08:05:01", "2025-03-04 08:05:01 0"},                         // datetime2(0)
      {"2025-03-04 08:05:01.1234567", "2025-03-04 08:05:01 123456700"},         // datetime2(7)
      {"2025-03-04 23:59:59.9 -05:30", "2025-03-04 23:59:59 900000000"},        // datetimeoffset: its own clock
      {"2024-02-29 12:00:00", "2024-02-29 12:00:00 0"},                         // a leap day
      {"2025-02-29", ""}, {"2025-13-01", ""}, {"2025-03-04 24:00:00", ""},      // no such day or time
      {"2025-03-04T08:05:01", ""}, {"04.03.2025", ""}, {"2025-03-04 08:05", ""},  // not SQL Server's forms
      {"2025-03-04 08:05:01.", ""}, {"2025-03-04 08:05:01 +1:00", ""}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = parseDateTimeText(c.text);
    if (*c.want == '\0') {
      EXPECT_FALSE(t.has_value());
      continue;
    }
    ASSERT_TRUE(t.has_value());
    char got[64];
    std::snprintf(got, sizeof got, "%04d-%02d-%02d %02d:%02d:%02d %d", t->Year, t->Month, t->Day, t->Hour, t->Minute,
                  t->Second, t->Nanos);
    EXPECT_STREQ(got, c.want);
  }
}

}  // namespace
}  // namespace marvok
