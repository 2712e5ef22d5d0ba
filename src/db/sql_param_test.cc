#include "db/sql_param.h"

#include <gtest/gtest.h>

#include "db/utf16.h"

namespace marvok {
namespace {

TEST(SqlParam, DeclarationsSizeTextsInUTF16Units) {
  std::vector<SqlParam> params = {SqlParam::Text("Main Entrance"), SqlParam::Text(""), SqlParam::Text("Tür 🚪"),
                                  SqlParam::Text(std::string(4000, 'x')), SqlParam::Text(std::string(4001, 'x'))};
  EXPECT_EQ(declareParams(params),
            "@p1 nvarchar(13), @p2 nvarchar(1), @p3 nvarchar(6), @p4 nvarchar(4000), @p5 nvarchar(max)");
  EXPECT_EQ(executeSqlCall(3), "{CALL sp_executesql(?, ?, ?, ?, ?)}");
}

TEST(SqlParam, DateTimeOffsetKeepsLocalClockAndOffset) {
  ZonedTime east{0, 3600, {}};
  east.Local = LocalDateTime{true, 2025, 3, 1, 0, 0, 0, 0};
  SqlParam p = SqlParam::DateTimeOffset(east);
  EXPECT_EQ(p.Declaration(), "datetimeoffset(7)");
  EXPECT_EQ(p.moment.year, 2025);
  EXPECT_EQ(p.moment.day, 1);
  EXPECT_EQ(p.moment.hour, 0);
  EXPECT_EQ(p.moment.timezone_hour, 1);
  EXPECT_EQ(p.moment.timezone_minute, 0);

  ZonedTime west{0, -(3 * 3600 + 30 * 60), {}};  // -03:30
  west.Local = LocalDateTime{true, 2024, 12, 31, 0, 0, 0, 0};
  SqlParam q = SqlParam::DateTimeOffset(west);
  EXPECT_EQ(q.moment.timezone_hour, -3);
  EXPECT_EQ(q.moment.timezone_minute, -30);
}

TEST(UTF16, RoundTripsAndReplacesBrokenInput) {
  const std::string text = "Özil 🚪 ]c";
  EXPECT_EQ(fromUTF16(toUTF16(text)), text);
  EXPECT_EQ(toUTF16("🚪").size(), 2u);
  EXPECT_EQ(fromUTF16(u"a\xD800" u"b"), "a\uFFFDb");
  EXPECT_EQ(toUTF16("a\xFF"), u"a\uFFFD");
}

}  // namespace
}  // namespace marvok
