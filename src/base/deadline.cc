/*
 * Measures what is left against the steady clock afresh at each call, while time-out texts name
 * the original allowance.
 */
#include "base/deadline.h"

#include <fmt/format.h>

#include <climits>

namespace marvok {

Deadline Deadline::Within(std::chrono::milliseconds budget) const {
  const Clock::time_point at = Clock::now() + budget;
  // The new budget is kept even when the earlier deadline wins, so the text may name more than was
  // left.
  return Deadline(at < at_ ? at : at_, budget);
}

uint64_t Deadline::SecondsLeftForODBC() const {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - Clock::now()).count();
  if (left <= 0) return 1;
  return static_cast<uint64_t>((left + 999) / 1000);
}

int Deadline::PollMillis() const {
  const auto left = at_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded down, a last 0.3 ms would become 0 and poll() would return before the deadline.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::string Deadline::TimeoutText() const {
  const auto ms = budget_.count();
  if (ms >= 1000 && ms % 1000 == 0) return fmt::format("timed out after {} s", ms / 1000);
  return fmt::format("timed out after {} ms", ms);
}

}  // namespace marvok
