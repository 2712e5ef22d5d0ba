/*
 * Leaves the context untouched and reports success, so setUpClientTrust's default locations stand
 * alone.
 */
#include "base/tls_trust.h"

namespace marvok {

Status useSystemTrust(SSL_CTX*) { return Status::OK(); }

}  // namespace marvok
