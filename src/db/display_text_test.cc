/*
 * Pins the exact output of the display formatters with fixed inputs, calling them directly without
 * a database. The cases sit where a general conversion would differ: exponents, widened singles,
 * missing zeros, short GUID groups and clocks that carry an offset.
 */
#include "db/display_text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace marvok {
namespace {

TEST(DisplayText, DoublesArePlainShortestAndReadBack) {
  struct Case { double v; const char* want; };
  // 1e21 and 1.5e-7 are values that shortest formatting would usually write with an exponent.
  const Case cases[] = {
      {12.5, "12.5"},
      {0.1, "0.1"},
      {-3.0, "-3"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
      {static_cast<double>(1.1f), "1.100000023841858"},  // a real read in double precision
      {123456789012.25, "123456789012.25"},
  };
  for (const auto& c : cases) {
    std::string got = formatPlainDouble(c.v);
    EXPECT_EQ(got, c.want);
    // Exact equality is intended: a text short of one needed digit can look right and still read
    // back as a neighbouring double.
    EXPECT_EQ(std::strtod(got.c_str(), nullptr), c.v) << got;
  }
}

TEST(DisplayText, SinglesUseTheirOwnShortestDigits) {
  EXPECT_EQ(formatSingle(1.1f), "1.1");
  EXPECT_EQ(formatSingle(-0.25f), "-0.25");
  EXPECT_EQ(formatSingle(3.0f), "3");
  // 16777216 is 2 to the power 24, where single precision stops holding every whole number.
  EXPECT_EQ(formatSingle(16777216.0f), "16777216");
}

TEST(DisplayText, DecimalsGetTheColumnScale) {
  struct Case { const char* driver; int scale; const char* want; };
  const Case cases[] = {
      {"12.5", 2, "12.50"},   {"12.50", 2, "12.50"}, {".50", 2, "0.50"},     {"-.5", 4, "-0.5000"},
      {"42", 0, "42"},        {"42", 3, "42.000"},   {" 7.1 ", 1, "7.1"},    {"-1234567.8900", 4, "-1234567.8900"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDecimal(c.driver, c.scale), c.want) << c.driver;
  // The reported scales 2 and 0 are overridden for the money types, while decimal keeps its 3.
  EXPECT_EQ(decimalScaleFor(2, "money"), 4);
  EXPECT_EQ(decimalScaleFor(0, "smallmoney"), 4);
  EXPECT_EQ(decimalScaleFor(3, "decimal"), 3);
}

TEST(DisplayText, GuidInSqlServerTextForm) {
  // Wire bytes 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF; SQLGUID holds
  // the first three groups as numbers already.
  SQLGUID g{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  EXPECT_EQ(formatGuid(g), "00112233-4455-6677-8899-AABBCCDDEEFF");
  // Small values show the padding: 0xabc must fill eight digits, and 0x1 and 0xf four each.
  SQLGUID low{0xabc, 0x1, 0xf, {0, 1, 2, 3, 4, 5, 6, 0xa}};
  EXPECT_EQ(formatGuid(low), "00000ABC-0001-000F-0001-02030405060A");
}

TEST(DisplayText, DateTimesAsStoredWallClock) {
  EXPECT_EQ(formatStoredDateTime(2025, 3, 4, 7, 5, 9), "2025-03-04T07:05:09Z");
  SQL_TIME_STRUCT t{13, 45, 30};
  EXPECT_EQ(formatStoredTime(t), "1900-01-01T13:45:30Z");
  // The clock time stays as stored at its offset; it is not moved to UTC.
  EXPECT_EQ(formatStoredDateTimeOffset("2025-03-04 23:30:00.0000000 -05:00"), "2025-03-04T23:30:00Z");
  EXPECT_EQ(formatStoredDateTimeOffset("2025-03-04T23:30:00+01:00"), "2025-03-04T23:30:00Z");
  // A bare date has no clock to show, so it is refused rather than taken as midnight.
  EXPECT_EQ(formatStoredDateTimeOffset("2025-03-04"), std::nullopt);
  EXPECT_EQ(formatStoredDateTimeOffset("March 4 2025 11:30PM"), std::nullopt);
}

}  // namespace
}  // namespace marvok
