// The local zone comes from Windows' own time-zone setting. scripts/test-windows
// runs these tests under Wine with the host zone Europe/Amsterdam, which Wine
// turns into "W. Europe Standard Time": one hour east in winter, two in summer.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/log.h"
#include "base/os_error.h"
#include "base/timepoint.h"
#include "mail/mail_date.h"

namespace marvok {
namespace {

std::string describe(const ZonedTime& z) { return formatRFC3339(z) + " @" + std::to_string(z.Unix); }

TEST(LocalZoneWindows, InstantsTakeTheOffsetOfTheirSeason) {
  struct Case {
    int64_t unix;
    const char* want;
  } cases[] = {
      {1735689600, "2025-01-01T01:00:00+01:00"},  // 2025-01-01 00:00 UTC
      {1751328000, "2025-07-01T02:00:00+02:00"},  // 2025-07-01 00:00 UTC
      {1743296399, "2025-03-30T01:59:59+01:00"},  // the second before summer time
      {1743296400, "2025-03-30T03:00:00+02:00"},  // summer time begins
      {1761440399, "2025-10-26T02:59:59+02:00"},  // the second before winter time
      {1761440400, "2025-10-26T02:00:00+01:00"},  // winter time begins
      {1703980800, "2023-12-31T01:00:00+01:00"},  // another year's rules
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatRFC3339(toLocal(static_cast<std::time_t>(c.unix))), c.want) << c.unix;
  }
}

TEST(LocalZoneWindows, MidnightsAroundTheClockChanges) {
  struct Case {
    CivilDate day;
    int64_t unix;
    const char* want;
  } cases[] = {
      {{2025, 1, 15}, 1736895600, "2025-01-15T00:00:00+01:00"},
      {{2025, 3, 30}, 1743289200, "2025-03-30T00:00:00+01:00"},  // the short day
      {{2025, 3, 31}, 1743372000, "2025-03-31T00:00:00+02:00"},
      {{2025, 10, 26}, 1761429600, "2025-10-26T00:00:00+02:00"},  // the long day
      {{2025, 10, 27}, 1761519600, "2025-10-27T00:00:00+01:00"},
  };
  for (const Case& c : cases) {
    const ZonedTime z = localMidnight(c.day);
    EXPECT_EQ(z.Unix, c.unix) << describe(z);
    EXPECT_EQ(formatRFC3339(z), c.want);
  }
}

TEST(LocalZoneWindows, MailDateAndLogStampUseTheLocalZone) {
  EXPECT_EQ(formatMailDate(1751371503), "Tue, 01 Jul 2025 14:05:03 +0200");
  EXPECT_EQ(formatMailDate(1736946303), "Wed, 15 Jan 2025 14:05:03 +0100");
  using namespace std::chrono;
  const system_clock::time_point t{seconds(1735689599)};  // 2024-12-31 23:59:59 UTC
  EXPECT_EQ(formatLogTimestamp(t + milliseconds(999)), "2025-01-01 00:59:59.999");
}

TEST(SystemErrorTextWindows, IsWindowsOwnMessageOnOneLine) {
  const std::string text = systemErrorText(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
  EXPECT_NE(text, systemErrorText(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace marvok
