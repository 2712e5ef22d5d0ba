// The cut-text decision of the block reader. FreeTDS itself cuts a value to
// its column's declared size without saying so, so no server test reaches
// this check; the table pins down where a bound buffer stops being enough.
#include "db/row_blocks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marvok::odbc {
namespace {

TEST(RowBlocks, TextWasCutWhenTheValueAndItsNulDoNotFit) {
  // A buffer of 10 bytes holds 4 UTF-16 units and the NUL.
  constexpr SQLLEN kWidth = 10;
  const struct {
    SQLLEN ind;
    bool cut;
  } cases[] = {
      {SQL_NULL_DATA, false}, {0, false},  {6, false},          {8, false},  // fits with its NUL
      {9, true},              {10, true},  {11, true},          {400, true},  // no room for all of it
      {SQL_NO_TOTAL, true},                                                   // length unknown: cut
  };
  for (const auto& c : cases) EXPECT_EQ(TextWasCut(c.ind, kWidth), c.cut) << "indicator " << c.ind;
}

// A text column of 4 UTF-16 units (10 bytes with the NUL) and a date-time
// column whose indicator, its full width, would read as "cut" for a text.
BoundColumn textColumn(std::vector<SQLLEN> indicators) { return {SQL_C_WCHAR, 10, {}, std::move(indicators)}; }
BoundColumn dateColumn(std::vector<SQLLEN> indicators) { return {SQL_C_TYPE_TIMESTAMP, 16, {}, std::move(indicators)}; }

TEST(RowBlocks, ABlockEndsBeforeItsFirstCutTextNamingItsColumn) {
  constexpr SQLLEN kCut = 12, kFits = 8, kNull = SQL_NULL_DATA;
  const struct {
    const char* name;
    std::vector<BoundColumn> columns;
    size_t rows;       // in the block as fetched
    size_t wantRows;   // after the check
    int wantColumn;    // 0: nothing cut
  } cases[] = {
      {"nothing cut", {textColumn({kFits, kNull, 0}), dateColumn({16, 16, 16})}, 3, 3, 0},
      {"first row cut", {textColumn({kCut, kFits, kFits})}, 3, 0, 1},
      {"the rows before a cut one still count", {dateColumn({16, 16, 16, 16}), textColumn({kFits, kFits, kCut, kFits})}, 4, 2, 2},
      {"the earliest row over all columns", {textColumn({kFits, kFits, kFits, kCut}), textColumn({kFits, kCut, kCut, kFits})}, 4, 1, 2},
      {"a tie goes to the first column", {textColumn({kFits, kCut}), textColumn({kFits, kCut})}, 2, 1, 1},
      {"the unfilled end of the array does not count", {textColumn({kFits, kFits, kCut, kCut})}, 2, 2, 0},
      {"length unknown", {textColumn({kFits, SQL_NO_TOTAL})}, 2, 1, 1},
  };
  for (const auto& c : cases) {
    Block b;
    b.rows = c.rows;
    EXPECT_EQ(EndAtFirstCutText(c.columns, &b), c.wantColumn != 0) << c.name;
    EXPECT_EQ(b.rows, c.wantRows) << c.name;
    const std::string want =
        c.wantColumn == 0 ? "OK" : fmt::format("a value of column {} is longer than the column's declared size", c.wantColumn);
    EXPECT_EQ(b.error.ok() ? "OK" : b.error.message(), want) << c.name;
  }
}

}  // namespace
}  // namespace marvok::odbc
