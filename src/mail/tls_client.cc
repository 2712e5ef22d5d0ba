/*
 * Turns a connected socket into a TLS session and moves bytes through it under a deadline.
 * startTlsClient builds a context, ties the expected peer name or address to the session and loops
 * on the handshake; the session's SSL then goes to tlsReadSome and tlsWriteAll with the same fd.
 * The three loops share one pattern: clear old errors, make one SSL call, and let waitOrFail
 * either wait for the socket before a retry or end with an error.
 */
#include "mail/tls_client.h"

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <climits>
#include <ctime>

#include "mail/net_socket.h"
#include "base/tls_trust.h"

namespace marvok {

namespace {

// The text of OpenSSL's error queue (emptied), or `fallback` when it is empty.
std::string takeOpenSSLErrors(const char* fallback) {
  // Taking each error off the queue keeps it from being blamed on a later SSL call; two queued
  // errors come out as one line, "first; second".
  std::string out;
  while (unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!out.empty()) out += "; ";
    out += buf;
  }
  return out.empty() ? fallback : out;
}

// True when OpenSSL's first queued error is the peer closing the connection
// without ending TLS first (OpenSSL 3 reports that as a protocol error).
bool unexpectedEof() {
#ifdef SSL_R_UNEXPECTED_EOF_WHILE_READING
  const unsigned long e = ERR_peek_error();
  return ERR_GET_LIB(e) == ERR_LIB_SSL && ERR_GET_REASON(e) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
#else
  return false;
#endif
}

// What a failed SSL_* call means: wait for the socket (OK) or fail, with
// *failure saying whether the connection or TLS itself failed.
Status waitOrFail(SSL* ssl, int fd, int ret, const Deadline& deadline, TlsFailure* failure) {
  // Saved first, since the OpenSSL calls below may overwrite it.
  const int savedErrno = lastSocketError();
  *failure = TlsFailure::Connection;
  switch (SSL_get_error(ssl, ret)) {
    case SSL_ERROR_WANT_READ:
      return waitForFd(fd, SocketWait::Readable, deadline);
    case SSL_ERROR_WANT_WRITE:
      return waitForFd(fd, SocketWait::Writable, deadline);
    case SSL_ERROR_ZERO_RETURN:
      return Status::Error("connection closed by server");
    case SSL_ERROR_SYSCALL: {
      std::string text = takeOpenSSLErrors("");
      if (!text.empty()) return Status::Error(text);
      return Status::Error(savedErrno != 0 ? socketErrorText(savedErrno) : "connection closed by server");
    }
    default:
      // unexpectedEof has to look before takeOpenSSLErrors empties the queue on the next line.
      if (!unexpectedEof()) *failure = TlsFailure::Refused;
      return Status::Error(takeOpenSSLErrors("TLS error"));
  }
}

Result<SslCtxPtr> newClientContext() {
  SslCtxPtr ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return Status::Error(takeOpenSSLErrors("cannot create TLS context"));
  if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
    return Status::Error(takeOpenSSLErrors("cannot require TLS 1.2"));
  }
  if (Status trust = setUpClientTrust(ctx.get()); !trust.ok()) return trust;
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // SSL_write may then return after part of the data has gone out, and tlsWriteAll goes on with
  // the rest.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE);
  return ctx;
}

}  // namespace

void initTls() { OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }

bool isIPLiteral(const std::string& host) { return parsesAsIPAddress(host); }

Result<TlsSession> startTlsClient(int fd, const std::string& serverName, const Deadline& deadline,
                                  TlsFailure* failure) {
  // Everything up to the handshake itself is set-up that a later attempt would repeat.
  *failure = TlsFailure::Refused;
  // SSL_CTX_new would otherwise initialise OpenSSL itself, with its configuration file.
  initTls();
  ERR_clear_error();
  Result<SslCtxPtr> ctx = newClientContext();
  if (!ctx.ok()) return ctx.status();
  TlsSession session;
  session.Ctx = std::move(ctx).value();
  session.Ssl.reset(SSL_new(session.Ctx.get()));
  SSL* ssl = session.Ssl.get();
  if (ssl == nullptr) return Status::Error(takeOpenSSLErrors("cannot create TLS session"));
  // SSL_free will not close fd, so the caller still owns it, also after an error.
  if (SSL_set_fd(ssl, fd) != 1) return Status::Error(takeOpenSSLErrors("cannot attach TLS to the socket"));

  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  if (isIPLiteral(serverName)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str()) != 1) {
      return Status::Error(takeOpenSSLErrors("cannot set the address to verify"));
    }
  } else {
    // A certificate for *.example.com still matches mail.example.com, but one for m*.example.com
    // does not.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), serverName.size()) != 1 ||
        SSL_set_tlsext_host_name(ssl, serverName.c_str()) != 1) {
      return Status::Error(takeOpenSSLErrors("cannot set the host name to verify"));
    }
  }

  SigpipeGuard guard;
  for (;;) {
    // SSL_get_error also looks at this thread's error queue, so a leftover entry could turn a
    // plain need to wait into a failure; the cleared socket error lets waitOrFail tell a closed
    // connection from a broken one.
    ERR_clear_error();
    clearSocketError();
    const int r = SSL_connect(ssl);
    if (r == 1) break;
    // The result stays X509_V_OK until a certificate has been checked and rejected, so an
    // unfinished handshake passes on to waitOrFail. A rejection is handled here to give its
    // precise reason.
    const long verify = SSL_get_verify_result(ssl);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      *failure = TlsFailure::Refused;
      return Status::Error(
          fmt::format("certificate verify failed: {}", X509_verify_cert_error_string(verify)));
    }
    Status st = waitOrFail(ssl, fd, r, deadline, failure);
    if (!st.ok()) return st;
  }
  return session;
}

Result<size_t> tlsReadSome(SSL* ssl, int fd, char* buf, size_t n, const Deadline& deadline) {
  SigpipeGuard guard;
  const int len = n > INT_MAX ? INT_MAX : static_cast<int>(n);
  for (;;) {
    ERR_clear_error();
    clearSocketError();
    const int r = SSL_read(ssl, buf, len);
    if (r > 0) return static_cast<size_t>(r);
    // A close_notify from the peer is a normal end of data here, whereas waitOrFail would make it
    // an error.
    if (SSL_get_error(ssl, r) == SSL_ERROR_ZERO_RETURN) return size_t{0};
    TlsFailure ignored;  // after the handshake every failure is the connection's
    Status st = waitOrFail(ssl, fd, r, deadline, &ignored);
    if (!st.ok()) return st;
  }
}

Status tlsWriteAll(SSL* ssl, int fd, std::string_view data, const Deadline& deadline) {
  SigpipeGuard guard;
  while (!data.empty()) {
    const int len = data.size() > INT_MAX ? INT_MAX : static_cast<int>(data.size());
    ERR_clear_error();
    clearSocketError();
    const int r = SSL_write(ssl, data.data(), len);
    if (r > 0) {
      // The view moves on only after a success, so a call repeated after a wait passes the same
      // buffer and length, as OpenSSL requires.
      data.remove_prefix(static_cast<size_t>(r));
      continue;
    }
    TlsFailure ignored;  // after the handshake every failure is the connection's
    Status st = waitOrFail(ssl, fd, r, deadline, &ignored);
    if (!st.ok()) return st;
  }
  return Status::OK();
}

}  // namespace marvok
