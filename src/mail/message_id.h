// The report e-mail's Message-ID: "<ID@DOMAIN>", made once per composed
// message, so that every attempt at sending that message carries the same
// one (a retry the server had in fact taken then shows up as a duplicate)
// and every other message its own.
#pragma once

#include <string>
#include <string_view>

#include "base/secure_random.h"
#include "base/status.h"

namespace marvok {

// RFC 5322's dot-atom-text in ASCII: atoms of atext joined by single dots,
// none empty.
bool isDotAtomText(std::string_view s);

// The domain for the ID: that of `sendFrom` (after its last "@") when it is
// dot-atom-text, else `hostName` when it is, else "localhost.localdomain".
std::string messageIdDomain(const std::string& sendFrom, const std::string& hostName);

// "<" + 32 lower-case hex digits from `random` + "@" + domain + ">"; an
// error when `random` fails.
// REQUIRES: isDotAtomText(domain)
Result<std::string> makeMessageId(const RandomSource& random, const std::string& domain);

}  // namespace marvok
