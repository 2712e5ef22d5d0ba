// The local zone comes from Windows' own time-zone setting. scripts/test-windows
// runs these tests under Wine with the host zone Europe/Amsterdam, which Wine
// turns into "W. Europe Standard Time": one hour east in winter, two in summer.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/local_zone_windows.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/timepoint.h"
#include "mail/mail_date.h"
#include "run/report_run.h"
#include "support/day_start_cases.h"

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

// The day's first instant, and the one-day report window of the day after,
// as the Linux build gives them (the shared table).
void expectDayStarts(const std::vector<testing::DayStartCase>& cases,
                     const std::function<ZonedTime(const CivilDate&)>& midnight, bool throughReportWindow) {
  for (const testing::DayStartCase& c : cases) {
    const std::string name = std::string(c.zone) + " " + formatDate(c.day);
    const ZonedTime z = midnight(c.day);
    EXPECT_EQ(z.Unix, c.unix) << name << ": " << describe(z);
    EXPECT_EQ(formatRFC3339(z), c.local) << name;
    if (!throughReportWindow) continue;
    const ReportWindow w = reportWindow(static_cast<std::time_t>(c.unix + 30 * 3600), 1);
    EXPECT_EQ(formatRFC3339(w.startDate), c.local) << name;
    EXPECT_EQ(w.startDate.Local.Date(), c.day) << name;
  }
}

// scripts/test-windows runs this once per zone that Wine 8 maps from TZ to a
// Windows zone with the right rules (Azores, Cuba, Middle East, Pacific SA
// Standard Time), naming the zone in MARVOK_TEST_ZONE, and in the suite's
// own zone (Europe/Amsterdam) without it.
TEST(LocalZoneWindows, DaysBeginAtTheirFirstInstantInTheMachineZone) {
  const char* named = std::getenv("MARVOK_TEST_ZONE");
  const std::string zone = named ? named : "Europe/Amsterdam";
  const std::vector<testing::DayStartCase> cases = testing::dayStartCasesIn(zone);
  ASSERT_FALSE(cases.empty()) << "no cases for " << zone;
  expectDayStarts(cases, localMidnight, true);
}

SYSTEMTIME changeRule(WORD month, WORD dayOfWeek, WORD week, WORD hour, WORD minute = 0, WORD second = 0,
                      WORD millis = 0) {
  SYSTEMTIME st{};
  st.wMonth = month;
  st.wDayOfWeek = dayOfWeek;  // 0 = Sunday
  st.wDay = week;             // 5 = the last in the month
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  st.wMilliseconds = millis;
  return st;
}

TIME_ZONE_INFORMATION zoneInfo(LONG bias, const SYSTEMTIME& standard, const SYSTEMTIME& daylight) {
  TIME_ZONE_INFORMATION tz{};
  tz.Bias = bias;  // minutes west of UTC
  tz.StandardDate = standard;
  tz.DaylightDate = daylight;
  tz.DaylightBias = -60;
  return tz;
}

ZoneRules fixedRules(const TIME_ZONE_INFORMATION& tz) {
  return [tz](int, TIME_ZONE_INFORMATION* out) {
    *out = tz;
    return true;
  };
}

// The same days with each zone's rules handed in rather than taken from the
// machine: the structures Wine 8 reports for the zones it maps (they agree
// with zdump for 2023-2025), and for Cairo, which Wine 8 maps to no Windows
// zone, Egypt's rules since 2023 written the way Windows writes a change at
// 24:00 (23:59:59.999).
TEST(LocalZoneWindows, DaysBeginAtTheirFirstInstantUnderHandedInRules) {
  const TIME_ZONE_INFORMATION pacificSA = zoneInfo(240, changeRule(4, 0, 1, 0), changeRule(9, 0, 1, 0));
  const std::map<std::string, ZoneRules> zones = {
      {"Europe/Amsterdam", fixedRules(zoneInfo(-60, changeRule(10, 0, 5, 3), changeRule(3, 0, 5, 2)))},
      {"Atlantic/Azores", fixedRules(zoneInfo(60, changeRule(10, 0, 5, 1), changeRule(3, 0, 5, 0)))},
      {"America/Havana", fixedRules(zoneInfo(300, changeRule(11, 0, 1, 1), changeRule(3, 0, 2, 0)))},
      {"Asia/Beirut", fixedRules(zoneInfo(-120, changeRule(10, 0, 5, 0), changeRule(3, 0, 5, 0)))},
      {"America/Santiago",
       [pacificSA](int year, TIME_ZONE_INFORMATION* out) {
         *out = pacificSA;
         if (year == 2024) out->DaylightDate.wDay = 2;  // the second Sunday of September that year
         return true;
       }},
      {"Africa/Cairo",
       fixedRules(zoneInfo(-120, changeRule(10, 4, 5, 23, 59, 59, 999), changeRule(4, 5, 5, 0)))},
  };
  size_t checked = 0;
  for (const auto& [zone, rules] : zones) {
    const std::vector<testing::DayStartCase> cases = testing::dayStartCasesIn(zone);
    EXPECT_FALSE(cases.empty()) << zone;
    expectDayStarts(cases, [&rules](const CivilDate& d) { return localMidnightUnder(d, rules); }, false);
    checked += cases.size();
  }
  EXPECT_EQ(checked, testing::dayStartCases().size()) << "a zone of the table has no rules here";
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
