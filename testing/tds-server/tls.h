// TLS for the test server the way SQL Server runs it: OpenSSL works on
// memory buffers only, so that its records can travel inside TDS PRELOGIN
// packets during the handshake and straight on the socket afterwards.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace tdsserver {

struct SslCtxFree {
  void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

// The server's certificate and key, for TLS 1.2. Shared by all connections.
marvok::Result<std::shared_ptr<SSL_CTX>> loadTlsContext(const std::string& certFile, const std::string& keyFile);

// One connection's TLS session. Ciphertext goes in with feed() and comes out
// with takeOutput(); the caller moves it to and from the wire.
class TlsSession {
 public:
  explicit TlsSession(std::shared_ptr<SSL_CTX> ctx);
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  void feed(std::string_view ciphertext);
  enum class Step { Done, More, Failed };
  // Advances the handshake with what was fed; after Failed, error() says why.
  Step handshake();
  // Decrypts everything fed so far onto *plain; false (see error()) when the
  // peer sent something that is not a record of this session.
  // REQUIRES: handshake() returned Done.
  bool read(std::string* plain);
  // Encrypts `plain`; the records are then waiting in takeOutput().
  // REQUIRES: handshake() returned Done.
  bool write(std::string_view plain);
  // Ciphertext waiting to be sent (handshake messages, alerts, records).
  std::string takeOutput();
  // "TLSv1.2 ECDHE-ECDSA-AES256-GCM-SHA384".
  std::string describe() const;
  const std::string& error() const { return error_; }

 private:
  bool failed(const char* what, int ret);

  std::shared_ptr<SSL_CTX> ctx_;
  std::unique_ptr<SSL, SslFree> ssl_;
  BIO* in_ = nullptr;   // owned by ssl_
  BIO* out_ = nullptr;  // owned by ssl_
  std::string error_;
};

// The length of the TLS record at the start of `bytes`, header included, or 0
// while its header has not fully arrived.
size_t tlsRecordLength(std::string_view bytes);

}  // namespace tdsserver
