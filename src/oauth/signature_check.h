// Whether an RS256 signature verifies against a certificate's public key.
// A key kept by the operating system signs out of our sight: Wine's
// CryptoAPI, for one, signs wrongly with an imported key whose CRT parts are
// shorter than half the modulus. Such a signature is caught here, before a
// token endpoint refuses it as a wrong credential ("invalid_client").
#pragma once

#include <string_view>

namespace marvok {

// `certificateDer` is an X.509 certificate (DER) with an RSA key;
// `signature` the PKCS #1 v1.5 signature of SHA-256(data), big-endian.
bool rs256SignatureVerifies(std::string_view certificateDer, std::string_view data, std::string_view signature);

}  // namespace marvok
