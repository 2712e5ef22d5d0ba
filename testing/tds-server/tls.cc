#include "tls.h"

#include <openssl/err.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tdsserver {

namespace {

// The reasons OpenSSL queued, oldest first, joined by "; ".
std::string openSslErrors() {
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    const char* reason = ERR_reason_error_string(e);
    const std::string text = reason ? reason : buf;
    if (out.find(text) != std::string::npos) continue;
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

}  // namespace

marvok::Result<std::shared_ptr<SSL_CTX>> loadTlsContext(const std::string& certFile, const std::string& keyFile) {
  for (const auto& [option, file] : {std::pair{"--tls-cert", &certFile}, std::pair{"--tls-key", &keyFile}}) {
    if (FILE* f = std::fopen(file->c_str(), "rb")) {
      std::fclose(f);
    } else {
      return marvok::Status::Error(std::string(option) + " " + *file + ": " + std::strerror(errno));
    }
  }
  ERR_clear_error();
  std::shared_ptr<SSL_CTX> ctx(SSL_CTX_new(TLS_server_method()), SslCtxFree{});
  if (!ctx) return marvok::Status::Error("cannot create a TLS context: " + openSslErrors());
  // TLS 1.2 exactly, as SQL Server negotiates inside TDS 7.x PRELOGIN
  // packets. In TLS 1.3 the client has the handshake's last word, and
  // FreeTDS 1.3 sends that last message after its switch to raw records, so
  // the handshake never completes here.
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
  // No session tickets: every connection makes a full handshake anyway.
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), certFile.c_str()) != 1)
    return marvok::Status::Error("--tls-cert " + certFile + ": " + openSslErrors());
  // Also checks that the key belongs to the certificate loaded just before.
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
    return marvok::Status::Error("--tls-key " + keyFile + ": " + openSslErrors());
  return ctx;
}

TlsSession::TlsSession(std::shared_ptr<SSL_CTX> ctx) : ctx_(std::move(ctx)), ssl_(SSL_new(ctx_.get())) {
  if (!ssl_) return;
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  if (!in_ || !out_) {
    BIO_free(in_);
    BIO_free(out_);
    in_ = out_ = nullptr;
    ssl_.reset();
    return;
  }
  // An empty memory BIO means "come back with more", not end of file.
  BIO_set_mem_eof_return(in_, -1);
  SSL_set_bio(ssl_.get(), in_, out_);
  SSL_set_accept_state(ssl_.get());
}

bool TlsSession::failed(const char* what, int ret) {
  int code = SSL_get_error(ssl_.get(), ret);
  std::string why = openSslErrors();
  if (why.empty())
    why = code == SSL_ERROR_ZERO_RETURN ? "the client closed the TLS session" : "TLS error " + std::to_string(code);
  error_ = std::string(what) + ": " + why;
  return false;
}

void TlsSession::feed(std::string_view ciphertext) {
  if (in_ && !ciphertext.empty()) BIO_write(in_, ciphertext.data(), static_cast<int>(ciphertext.size()));
}

TlsSession::Step TlsSession::handshake() {
  if (!ssl_) {
    error_ = "cannot create a TLS session";
    return Step::Failed;
  }
  ERR_clear_error();
  int ret = SSL_do_handshake(ssl_.get());
  if (ret == 1) return Step::Done;
  int code = SSL_get_error(ssl_.get(), ret);
  if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return Step::More;
  failed("handshake failed", ret);
  return Step::Failed;
}

bool TlsSession::read(std::string* plain) {
  ERR_clear_error();
  char buf[16384];
  for (;;) {
    int n = SSL_read(ssl_.get(), buf, sizeof buf);
    if (n > 0) {
      plain->append(buf, static_cast<size_t>(n));
      continue;
    }
    int code = SSL_get_error(ssl_.get(), n);
    // After the client's close_notify its hang-up follows; that ends the connection.
    if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_ZERO_RETURN) return true;
    return failed("reading", n);
  }
}

bool TlsSession::write(std::string_view plain) {
  ERR_clear_error();
  while (!plain.empty()) {
    int n = SSL_write(ssl_.get(), plain.data(), static_cast<int>(plain.size()));
    if (n <= 0) return failed("writing", n);
    plain.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string TlsSession::takeOutput() {
  std::string out;
  if (!out_) return out;
  char buf[16384];
  int n;
  while ((n = BIO_read(out_, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

std::string TlsSession::describe() const {
  if (!ssl_) return "";
  return std::string(SSL_get_version(ssl_.get())) + " " + SSL_get_cipher_name(ssl_.get());
}

size_t tlsRecordLength(std::string_view bytes) {
  if (bytes.size() < 5) return 0;
  return 5 + ((static_cast<size_t>(static_cast<uint8_t>(bytes[3])) << 8) | static_cast<uint8_t>(bytes[4]));
}

}  // namespace tdsserver
