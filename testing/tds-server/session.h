// One client from connect to hang-up: PRELOGIN with the encryption
// negotiation and TLS handshake, LOGIN7 with the user check, then its
// batches, RPCs and cancels handed to the Executor.
#pragma once

#include <memory>

#include "catalog.h"
#include "connection.h"
#include "database.h"
#include "encryption.h"
#include "execute.h"
#include "options.h"
#include "tls.h"

namespace tdsserver {

class Session {
 public:
  // `tls` is the server's certificate context, null when it offers no TLS.
  Session(int fd, int id, int stopFd, const Options& opts, Database* db, const Catalog& catalog,
          std::shared_ptr<SSL_CTX> tls = nullptr);
  int fd() const { return conn_.fd(); }
  // Handles what arrived on the readable socket. False when the connection
  // is over; *stop is set when the server must stop.
  bool onReadable(bool* stop);

 private:
  bool handle(uint8_t type, const std::string& payload, bool* stop);
  bool prelogin(const std::string& payload);
  bool tlsHandshake(const std::string& payload);
  bool login(const std::string& payload);
  bool refuse(int number, const std::string& message, const std::string& toClient = "");
  std::string tag() const;

  Connection conn_;
  const Options& opts_;
  Executor exec_;
  bool loggedIn_ = false;
  std::shared_ptr<SSL_CTX> tlsContext_;
  EncryptionAnswer::Then encryption_ = EncryptionAnswer::Then::Plain;  // as negotiated
  std::unique_ptr<TlsSession> handshake_;  // while the TLS handshake runs
  bool tlsDone_ = false;
};

}  // namespace tdsserver
