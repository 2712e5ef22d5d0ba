// The TLS client side of STARTTLS: TLS 1.2 or newer, the certificate chain
// checked against the system's trust (OpenSSL's default paths, so
// SSL_CERT_FILE and SSL_CERT_DIR are honoured, and on Windows Windows' own
// chain verification as well: tls_trust.h) and the certificate checked
// against the server's host name, or its address when the host is an IP literal.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/deadline.h"
#include "base/status.h"

namespace marvok {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using SslCtxPtr = std::unique_ptr<SSL_CTX, SslCtxFree>;
using SslPtr = std::unique_ptr<SSL, SslFree>;

// An established session. Ssl is declared last so that it is freed first.
struct TlsSession {
  SslCtxPtr Ctx;
  SslPtr Ssl;
};

// Initialises OpenSSL without reading any openssl.cnf: the program's TLS
// settings are its own, not those of a file another product put in OpenSSL's
// shared folder (on Windows a folder outside this program's control) or named
// in OPENSSL_CONF. Only the first call counts, and only before any other
// OpenSSL use; main makes it first, startTlsClient again for callers that
// did not.
void initTls();

// True when `host` is an IPv4 or IPv6 address rather than a name.
bool isIPLiteral(const std::string& host);

// Why a handshake failed.
enum class TlsFailure {
  Connection,  // the connection broke or the time limit passed: it may work later
  Refused,     // the certificate, or TLS itself (versions, ciphers, a malformed handshake)
};

// Runs the client handshake on `fd` for `serverName`; fails on any problem
// with the certificate. The session sends SNI for names, not for addresses.
// On failure *failure says which kind it was.
// REQUIRES: fd is a connected non-blocking socket with no unread plain data.
Result<TlsSession> startTlsClient(int fd, const std::string& serverName, const Deadline& deadline,
                                  TlsFailure* failure);

// Reads up to n decrypted bytes; 0 means the peer closed the connection.
Result<size_t> tlsReadSome(SSL* ssl, int fd, char* buf, size_t n, const Deadline& deadline);
// Writes all of `data` through the session.
Status tlsWriteAll(SSL* ssl, int fd, std::string_view data, const Deadline& deadline);

}  // namespace marvok
