#include "base/printable.h"

#include <gtest/gtest.h>

namespace marvok {
namespace {

TEST(PrintableExcerpt, OneLinePrintableAndCut) {
  struct Case { std::string in; size_t max; std::string want; };
  const Case cases[] = {
      {"535 5.7.8 Authentication failed", 300, "535 5.7.8 Authentication failed"},
      {"550-first\r\n550 second\r\n", 300, "550-first 550 second"},
      {"a\x1b[31mred\x7f", 300, "a [31mred"},
      {"bad \xff\xfe bytes", 300, "bad ?? bytes"},
      {"Zo\xC3\xAB \xE2\x82\xAC", 300, "Zo\xC3\xAB \xE2\x82\xAC"},
      {"  lots   of\t\tspace  ", 300, "lots of space"},
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef..."},
      {"\xC3\xAB\xC3\xAB\xC3\xAB", 2, "\xC3\xAB\xC3\xAB..."},  // cut at a character, not in one
      {"", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(printableExcerpt(c.in, c.max), c.want) << c.in;
}

}  // namespace
}  // namespace marvok
