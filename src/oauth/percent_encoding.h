// Percent-encoding of a form field (application/x-www-form-urlencoded as
// OAuth 2.0 token requests send it): every byte but the unreserved
// characters as %XX. The scrubber needs both cases of the hex digits, since
// a server may echo either.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

std::string percentEncode(std::string_view s, bool upperCaseHex = true);

}  // namespace marvok
