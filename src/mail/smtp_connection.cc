/*
 * Moves SMTP bytes over one socket and cuts the incoming stream into lines and whole replies.
 * readReply takes its lines from readLine, which serves them from pending_ and reads more only
 * when no full line is buffered, so bytes past one reply wait for the next call. Once startTls has
 * filled tls_, send and readLine use TLS on the same descriptor. Failed I/O becomes a connection
 * error and malformed or oversized input a permanent one, and that split later decides whether a
 * retry makes sense.
 */
#include "mail/smtp_connection.h"

namespace marvok {

namespace {

// A reply line longer than this is not SMTP (the limit is 512 octets).
constexpr size_t kMaxLine = 64 * 1024;
// Guards against a server that never ends a multi-line reply.
constexpr size_t kMaxReplyLines = 1000;

}  // namespace

SmtpStatus SmtpConnection::send(std::string_view bytes, const Deadline& deadline) {
  Status sent = encrypted() ? tlsWriteAll(tls_.Ssl.get(), fd_.get(), bytes, deadline)
                            : writeAll(fd_.get(), bytes, deadline);
  if (!sent.ok()) return SmtpError::connection(sent.message());
  return SmtpStatus();
}

SmtpResult<std::string> SmtpConnection::readLine(const Deadline& deadline) {
  for (;;) {
    const size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Tested only while no LF is buffered, which bounds pending_: at most 65536 bytes before a
    // read and 4096 more after it.
    if (pending_.size() > kMaxLine) return SmtpError::permanent("reply line too long");
    char buf[4096];
    Result<size_t> n = encrypted() ? tlsReadSome(tls_.Ssl.get(), fd_.get(), buf, sizeof buf, deadline)
                                   : readSome(fd_.get(), buf, sizeof buf, deadline);
    if (!n.ok()) return SmtpError::connection(n.status().message());
    // A read of zero bytes is the end of the stream; a partial line still in pending_ is never
    // passed on as a reply.
    if (n.value() == 0) return SmtpError::connection("connection closed by server");
    pending_.append(buf, n.value());
  }
}

SmtpResult<SmtpReply> SmtpConnection::readReply(const Deadline& deadline) {
  SmtpReply reply;
  for (;;) {
    SmtpResult<std::string> line = readLine(deadline);
    if (!line.ok()) return line.error();
    Result<SmtpReplyLine> parsed = parseReplyLine(line.value());
    if (!parsed.ok()) return SmtpError::permanent(parsed.status().message());
    // The first line sets the code for the whole reply, so "250-a" followed by "550 b" is refused
    // instead of taking the last code.
    if (!reply.Lines.empty() && parsed.value().Code != reply.Code) {
      return SmtpError::permanent("malformed server reply: lines with different codes");
    }
    reply.Code = parsed.value().Code;
    reply.Lines.push_back(std::move(parsed.value().Text));
    if (parsed.value().Last) return reply;
    // Only a line that promises more gets here: the 1000th line may still end the reply, but not
    // announce another.
    if (reply.Lines.size() >= kMaxReplyLines) return SmtpError::permanent("server reply has too many lines");
  }
}

SmtpStatus SmtpConnection::startTls(const std::string& serverName, const Deadline& deadline) {
  // Anything already buffered was sent in plain text after the 220; letting it
  // through would let an attacker inject replies into the protected session.
  if (!pending_.empty()) return SmtpError::permanent("server sent data before the TLS handshake");
  // Refused is the starting value, so a failure counts as permanent unless startTlsClient reports
  // Connection.
  TlsFailure failure = TlsFailure::Refused;
  Result<TlsSession> session = startTlsClient(fd_.get(), serverName, deadline, &failure);
  if (!session.ok()) {
    return failure == TlsFailure::Connection ? SmtpError::connection(session.status().message())
                                             : SmtpError::permanent(session.status().message());
  }
  tls_ = std::move(session).value();
  return SmtpStatus();
}

}  // namespace marvok
