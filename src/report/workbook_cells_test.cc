#include "report/workbook_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace marvok {
namespace {

TEST(WorkbookCells, ClockMinutesOnlyForTheCsvsClockTimes) {
  struct Case { const char* text; std::optional<int> want; };
  const Case cases[] = {
      {"00:00", 0}, {"08:05", 485}, {"23:59", 1439},
      {"24:00", std::nullopt}, {"12:60", std::nullopt}, {"8:05", std::nullopt}, {"08:05:00", std::nullopt},
      {"08.05", std::nullopt}, {"", std::nullopt}, {"Present (Time Unknown)", std::nullopt}, {" 8:05", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(clockMinutes(c.text), c.want) << c.text;
}

TEST(WorkbookCells, AValueLongerThanACellHoldsIsCutAtACharacter) {
  const std::string e = "\xC3\xA9";          // é: one UTF-16 unit
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E: two UTF-16 units
  struct Case { std::string value; std::string want; bool cut; };
  const Case cases[] = {
      {"short", "short", false},
      {"", "", false},
      {std::string(32767, 'x'), std::string(32767, 'x'), false},
      {std::string(32768, 'x'), std::string(32767, 'x'), true},
      {std::string(32766, 'x') + e + "y", std::string(32766, 'x') + e, true},
      // a character of two units that would pass the limit goes whole
      {std::string(32766, 'x') + clef, std::string(32766, 'x'), true},
      {std::string(32765, 'x') + clef, std::string(32765, 'x') + clef, false},
      // bytes that are no UTF-8 become U+FFFD
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
      {"\xC3", "\xEF\xBF\xBD", false},
  };
  for (const Case& c : cases) {
    const FittedCell f = fitExcelCell(c.value);
    EXPECT_EQ(f.Text, c.want) << c.value.size();
    EXPECT_EQ(f.Cut, c.cut) << c.value.size();
  }
  EXPECT_EQ(displayLength("Fern" + e + "ndez"), 9u);
}

}  // namespace
}  // namespace marvok
