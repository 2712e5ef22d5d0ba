/*
 * Adds nothing to the context and reports success on POSIX systems.
 */
#include "mail/tls_trust.h"

namespace marvok {

Status addSystemTrustedRoots(SSL_CTX*) { return Status::OK(); }

}  // namespace marvok
