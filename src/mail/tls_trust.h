// The certificates a TLS client trusts besides OpenSSL's default locations
// (which already honour SSL_CERT_FILE and SSL_CERT_DIR): on Windows the
// machine's "ROOT" certificate store, so that a company CA rolled out by group
// policy is trusted as by every other Windows program; nothing more on POSIX,
// where the default locations are the system's trust store.
#pragma once

#include <openssl/ssl.h>

#include "base/status.h"

namespace marvok {

Status addSystemTrustedRoots(SSL_CTX* ctx);

}  // namespace marvok
