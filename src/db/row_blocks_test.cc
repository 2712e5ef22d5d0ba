// The cut-text decision of the block reader. FreeTDS itself cuts a value to
// its column's declared size without saying so, so no server test reaches
// this check; the table pins down where a bound buffer stops being enough.
#include "db/row_blocks.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace marvok::odbc
