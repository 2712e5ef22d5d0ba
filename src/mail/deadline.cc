/*
 * Turns a deadline into the wait for a poll call and into the text that reports a timeout.
 */
#include "mail/deadline.h"

#include <fmt/format.h>

#include <climits>

namespace marvok {

int Deadline::pollMillis() const {
  using namespace std::chrono;
  const auto left = At - steady_clock::now();
  if (left <= steady_clock::duration::zero()) return 0;
  // Rounding down would turn 0.4 ms into 0 and end the wait before the deadline.
  const auto ms = ceil<milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::string Deadline::timeoutText() const {
  const auto ms = Limit.count();
  // Only whole seconds print as seconds: 1500 gives "1500 ms".
  if (ms >= 1000 && ms % 1000 == 0) return fmt::format("timed out after {} s", ms / 1000);
  return fmt::format("timed out after {} ms", ms);
}

}  // namespace marvok
