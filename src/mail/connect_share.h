// How the connect time is shared among the addresses of the mail host. A
// name may resolve to several addresses, IPv6 ones first (Windows orders them
// so on a machine with a global IPv6 address); one that never answers must
// not use up the time the others need. connectTcp (connect_tcp.cc) uses this.
#pragma once

#include <cstddef>

#include "base/deadline.h"

namespace marvok {

// The deadline for trying the next of `addressesLeft` addresses (this one
// included): an equal share of what is left of `overall`, at least
// kMinAddressShare (or what is left); the last address gets all that is left.
// REQUIRES: addressesLeft >= 1.
Deadline addressDeadline(const Deadline& overall, size_t addressesLeft);

inline constexpr std::chrono::milliseconds kMinAddressShare{2000};

}  // namespace marvok
