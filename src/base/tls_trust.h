// Which certificates a TLS client trusts; the mail connection and the token
// request (through libcurl) share it. OpenSSL's default locations (which
// honour SSL_CERT_FILE and SSL_CERT_DIR) always count. On POSIX they are the
// system's trust store and nothing more is needed. On Windows a chain that
// OpenSSL cannot trust from those files is handed to Windows itself, so the
// mail server is trusted exactly when Outlook or Edge on this machine would
// trust it: roots that Windows fetches on demand, company CAs rolled out by
// group policy, intermediates from the "CA" store or the certificate's AIA
// address, the Disallowed store and revocation (a certificate its CA has
// revoked is refused; a status that cannot be learnt is accepted) all count.
#pragma once

#include <openssl/ssl.h>

#include "base/status.h"

namespace marvok {

// Sets up `ctx` to verify server certificates with the system's trust as
// described above. The host name or address to check is the one set on the
// session's verify parameters (X509_VERIFY_PARAM_set1_host / _set1_ip_asc);
// a failure is reported through SSL_get_verify_result with OpenSSL's codes.
Status useSystemTrust(SSL_CTX* ctx);

// The whole set-up of a client context's trust: OpenSSL's default
// locations, then useSystemTrust. Errors carry OpenSSL's queued text.
Status setUpClientTrust(SSL_CTX* ctx);

}  // namespace marvok
