// The MIME boundary of the report e-mail, drawn from a secure random source
// so that no report content can contain it by chance or by design.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "base/status.h"

namespace marvok {

// Fills buf[0..n) with random bytes; false when no secure bytes are available.
using RandomSource = std::function<bool(unsigned char* buf, size_t n)>;

// OpenSSL's cryptographically secure generator (RAND_bytes).
bool secureRandomBytes(unsigned char* buf, size_t n);

// 30 random bytes as 60 lower-case hex digits; an error when `random` fails.
Result<std::string> makeBoundary(const RandomSource& random);

}  // namespace marvok
