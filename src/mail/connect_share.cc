/*
 * Splits the connect time still left evenly over the addresses yet to be tried, with a floor for
 * each.
 */
#include "mail/connect_share.h"

#include <algorithm>

namespace marvok {

Deadline addressDeadline(const Deadline& overall, size_t addressesLeft) {
  if (addressesLeft <= 1) return overall;
  const std::chrono::milliseconds left{overall.PollMillis()};
  const std::chrono::milliseconds share = left / static_cast<int64_t>(addressesLeft);
  // With 1900 ms left for three addresses, 633 is raised to 1900, not to 2000.
  return overall.Within(std::max(share, std::min(kMinAddressShare, left)));
}

}  // namespace marvok
