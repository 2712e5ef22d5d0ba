/*
 * Loads OpenSSL's default locations first and adds the system's trust only if that succeeded.
 */
#include <openssl/err.h>

#include "base/tls_trust.h"

namespace marvok {

Status setUpClientTrust(SSL_CTX* ctx) {
  if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
    std::string text = "cannot load the trusted certificates";
    if (const unsigned long e = ERR_get_error(); e != 0) {
      char buf[256];
      ERR_error_string_n(e, buf, sizeof buf);
      text = buf;
    }
    // ERR_get_error took just one entry; the rest must not be read as a later call's failure.
    ERR_clear_error();
    return Status::Error(text);
  }
  return useSystemTrust(ctx);
}

}  // namespace marvok
