// How the connect time is shared among a host's addresses. Each case names
// the budget its deadline gives in messages (Deadline::Budget), which is
// what a timed-out attempt reports.
#include "mail/connect_share.h"

#include <gtest/gtest.h>

#include <chrono>

namespace marvok {
namespace {

using std::chrono::milliseconds;

TEST(ConnectShare, AnEqualShareOfAtLeastTwoSecondsAndTheLastAddressGetsAllThatIsLeft) {
  struct Case {
    const char* name;
    milliseconds budget;  // the connect time as configured
    milliseconds left;    // what is left of it
    size_t addresses;     // addresses still to try, this one included
    milliseconds lowest, highest;  // the share: highest as computed now, lowest however slow the machine
  };
  const Case cases[] = {
      {"two addresses share the time", milliseconds(10000), milliseconds(10000), 2, milliseconds(4000),
       milliseconds(5000)},
      {"four addresses in 4 s: 2 s each, not 1 s", milliseconds(4000), milliseconds(4000), 4, milliseconds(2000),
       milliseconds(2000)},
      {"less than 2 s left: all of it, not a third", milliseconds(1900), milliseconds(1900), 3, milliseconds(1000),
       milliseconds(1900)},
      {"the last address: all that is left, named as the whole budget", milliseconds(4000), milliseconds(2500), 1,
       milliseconds(4000), milliseconds(4000)},
  };
  for (const auto& c : cases) {
    const Deadline overall = Deadline::After(c.left).Within(c.budget);
    const milliseconds share = addressDeadline(overall, c.addresses).Budget();
    EXPECT_GE(share, c.lowest) << c.name;
    EXPECT_LE(share, c.highest) << c.name;
  }
}

}  // namespace
}  // namespace marvok
