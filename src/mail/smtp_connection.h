// One SMTP connection: command lines out, replies in, over plain TCP and,
// after STARTTLS, over TLS. Every read and write gives up at a deadline.
// Errors say whether the connection failed or the server's bytes were wrong.
#pragma once

#include <string>
#include <string_view>

#include "base/deadline.h"
#include "mail/net_socket.h"
#include "mail/smtp_error.h"
#include "mail/smtp_reply.h"
#include "mail/tls_client.h"
#include "base/status.h"

namespace marvok {

class SmtpConnection {
 public:
  // REQUIRES: fd is a connected non-blocking stream socket.
  explicit SmtpConnection(UniqueFd fd) : fd_(std::move(fd)) {}
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  bool encrypted() const { return tls_.Ssl != nullptr; }

  // Sends `bytes` as they are (a command line must carry its own CR LF).
  SmtpStatus send(std::string_view bytes, const Deadline& deadline);
  // Reads one complete reply, all of its lines.
  SmtpResult<SmtpReply> readReply(const Deadline& deadline);
  // Switches the connection to TLS (after the server's 220 to STARTTLS).
  // Fails when the server sent anything beyond its reply before the handshake.
  SmtpStatus startTls(const std::string& serverName, const Deadline& deadline);

 private:
  SmtpResult<std::string> readLine(const Deadline& deadline);

  // Declared in this order so that the TLS session goes before the socket.
  UniqueFd fd_;
  TlsSession tls_;
  std::string pending_;  // bytes received but not yet consumed
};

}  // namespace marvok
