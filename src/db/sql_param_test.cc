/*
 * Checks the declarations, the date-time text and the UTF-16 conversions by exact comparison,
 * without a database.
 */
#include "db/sql_param.h"

#include <gtest/gtest.h>

#include "db/utf16.h"

namespace marvok {
namespace {

TEST(SqlParam, DeclarationsSizeTextsInUTF16Units) {
  // The emoji takes a surrogate pair, so the third text counts 3 + 1 + 2 = 6 units; the last two
  // sit on either side of kMaxSizedNVarChar.
  std::vector<SqlParam> params = {SqlParam::Text("Main Entrance"), SqlParam::Text(""), SqlParam::Text("Tür 🚪"),
                                  SqlParam::Text(std::string(4000, 'x')), SqlParam::Text(std::string(4001, 'x'))};
  EXPECT_EQ(declareParams(params),
            "@p1 nvarchar(13), @p2 nvarchar(1), @p3 nvarchar(6), @p4 nvarchar(4000), @p5 nvarchar(max)");
  EXPECT_EQ(executeSqlCall(3), "{CALL sp_executesql(?, ?, ?, ?, ?)}");
}

TEST(SqlParam, DateTimeOffsetIsTheLocalClockWithItsOffset) {
  struct Case { int32_t offset; LocalDateTime local; const char* want; };
  const Case cases[] = {
      {3600, {true, 2025, 3, 1, 0, 0, 0, 0}, "2025-03-01T00:00:00.0000000+01:00"},
      {0, {true, 2025, 3, 1, 0, 0, 0, 0}, "2025-03-01T00:00:00.0000000+00:00"},
      {-(3 * 3600 + 30 * 60), {true, 2024, 12, 31, 23, 59, 58, 123456700}, "2024-12-31T23:59:58.1234567-03:30"},
  };
  for (const auto& c : cases) {
    // The first field stays 0 in every case, so the text must come from the local clock and the
    // offset alone.
    SqlParam p = SqlParam::DateTimeOffset(ZonedTime{0, c.offset, c.local});
    EXPECT_EQ(fromUTF16(p.text), c.want);
    EXPECT_EQ(p.Declaration(), "datetimeoffset(7)");
  }
}

TEST(UTF16, RoundTripsAndReplacesBrokenInput) {
  const std::string text = "Özil 🚪 ]c";
  EXPECT_EQ(fromUTF16(toUTF16(text)), text);
  EXPECT_EQ(toUTF16("🚪").size(), 2u);
  // The literal is split because b would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(fromUTF16(u"a\xD800" u"b"), "a\uFFFDb");
  EXPECT_EQ(toUTF16("a\xFF"), u"a\uFFFD");
}

}  // namespace
}  // namespace marvok
