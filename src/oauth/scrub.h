// Keeps secrets out of texts that come back from a server: an endpoint or a
// mail server that echoes what it was sent could otherwise put the client
// secret, the signed assertion or the access token into the run log.
#pragma once

#include <string>
#include <vector>

namespace marvok {

// `text` with each secret of at least 4 bytes replaced by "(secret)" in
// every form it travels in: as it is, percent-encoded (either case of hex
// digits), and inside base64 or base64url at any of the three byte offsets
// (the part of the encoding that only the secret's bytes decide).
std::string scrubSecrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace marvok
