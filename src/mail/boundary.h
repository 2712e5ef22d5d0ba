// The MIME boundary of the report e-mail, drawn from a secure random source
// so that no report content can contain it by chance or by design.
#pragma once

#include <string>

#include "base/secure_random.h"
#include "base/status.h"

namespace marvok {

// 30 random bytes as 60 lower-case hex digits; an error when `random` fails.
Result<std::string> makeBoundary(const RandomSource& random);

}  // namespace marvok
