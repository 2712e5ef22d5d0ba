// Whether an RS256 signature verifies against a certificate's public key.
// A key kept by the operating system signs out of our sight, and Wine's
// CryptoAPI was seen to hand back an all-zero signature now and then: a
// signature is checked before a token endpoint sees it, so that a bad one
// is made again instead of being refused there as a wrong credential.
#pragma once

#include <string_view>

namespace marvok {

// `certificateDer` is an X.509 certificate (DER) with an RSA key;
// `signature` the PKCS #1 v1.5 signature of SHA-256(data), big-endian.
bool rs256SignatureVerifies(std::string_view certificateDer, std::string_view data, std::string_view signature);

}  // namespace marvok
