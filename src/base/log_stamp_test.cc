#include "base/log_stamp.h"

#include <gtest/gtest.h>

#include <string>

#include "base/log.h"
#include "support/scoped_env.h"

namespace marvok {
namespace {

// The cache reuses the digits of a second; every instant must still read
// exactly as the uncached stamp, in whatever order the instants come.
TEST(LogStampCache, ReadsAsTheUncachedStampForEveryInstant) {
  testing::ScopedTZ tz("Europe/Amsterdam");
  using namespace std::chrono;
  // 2025-03-30 01:59:59 UTC+1 is one second before the clocks jump to 03:00.
  const system_clock::time_point jump{seconds(1743299999)};
  const system_clock::time_point sequence[] = {
      jump,
      jump + milliseconds(7),
      jump + microseconds(999999),  // cut, not rounded
      jump + seconds(1),            // 03:00:00 local
      jump + seconds(1) + milliseconds(250),
      jump,                         // back to an earlier second
      system_clock::time_point{} - milliseconds(1),  // before the epoch
      system_clock::time_point{} + milliseconds(1),
  };
  LogStampCache cache;
  for (const auto& t : sequence) {
    const std::string want = formatLogTimestamp(t);
    EXPECT_EQ(std::string(cache.format(t)), want);
  }
}

}  // namespace
}  // namespace marvok
