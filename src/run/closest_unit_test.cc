// The unit --check proposes for a configured unit that matches no carrier.
#include <gtest/gtest.h>

#include "run/check_steps.h"

namespace marvok {
namespace {

TEST(ClosestUnit, FewestLettersToChangeCaseFolded) {
  struct Case {
    const char* configured;
    std::vector<std::string> found;
    const char* want;
  };
  const Case cases[] = {
      {"Opps", {"Finance", "Ops", "Sales"}, "Ops"},
      {"SALSE", {"Ops", "Sales"}, "Sales"},                 // case does not count as a change
      {"Research Lab", {"Ops", "Research, Lab"}, "Research, Lab"},
      {"ë", {"ab", "e"}, "e"},                               // one letter, not two bytes
      {"Ab", {"Ac", "Ad"}, "Ac"},                            // a tie: the first
      {"Ops", {"", "Opus"}, "Opus"},                         // carriers without a unit are no proposal
      {"Ops", {}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(closestUnit(c.configured, c.found), c.want) << c.configured;
}

}  // namespace
}  // namespace marvok
