// The secure random source: MIME boundaries and the unique ID of each token
// assertion are drawn from it. Injected as a RandomSource so tests can
// make it fail or repeat.
#pragma once

#include <cstddef>
#include <functional>

namespace marvok {

// Fills buf[0..n) with random bytes; false when no secure bytes are available.
using RandomSource = std::function<bool(unsigned char* buf, size_t n)>;

// OpenSSL's cryptographically secure generator (RAND_bytes).
bool secureRandomBytes(unsigned char* buf, size_t n);

}  // namespace marvok
