#include "mail/smtp_connection.h"

namespace marvok {

namespace {

// A reply line longer than this is not SMTP (the limit is 512 octets).
constexpr size_t kMaxLine = 64 * 1024;
// Guards against a server that never ends a multi-line reply.
constexpr size_t kMaxReplyLines = 1000;

}  // namespace

Status SmtpConnection::send(std::string_view bytes, const Deadline& deadline) {
  if (encrypted()) return tlsWriteAll(tls_.Ssl.get(), fd_.get(), bytes, deadline);
  return writeAll(fd_.get(), bytes, deadline);
}

Result<std::string> SmtpConnection::readLine(const Deadline& deadline) {
  for (;;) {
    const size_t lf = pending_.find('\n');
    if (lf != std::string::npos) {
      std::string line = pending_.substr(0, lf);
      pending_.erase(0, lf + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    if (pending_.size() > kMaxLine) return Status::Error("reply line too long");
    char buf[4096];
    Result<size_t> n = encrypted() ? tlsReadSome(tls_.Ssl.get(), fd_.get(), buf, sizeof buf, deadline)
                                   : readSome(fd_.get(), buf, sizeof buf, deadline);
    if (!n.ok()) return n.status();
    if (n.value() == 0) return Status::Error("connection closed by server");
    pending_.append(buf, n.value());
  }
}

Result<SmtpReply> SmtpConnection::readReply(const Deadline& deadline) {
  SmtpReply reply;
  for (;;) {
    Result<std::string> line = readLine(deadline);
    if (!line.ok()) return line.status();
    Result<SmtpReplyLine> parsed = parseReplyLine(line.value());
    if (!parsed.ok()) return parsed.status();
    if (!reply.Lines.empty() && parsed.value().Code != reply.Code) {
      return Status::Error("malformed server reply: lines with different codes");
    }
    reply.Code = parsed.value().Code;
    reply.Lines.push_back(std::move(parsed.value().Text));
    if (parsed.value().Last) return reply;
    if (reply.Lines.size() >= kMaxReplyLines) return Status::Error("server reply has too many lines");
  }
}

Status SmtpConnection::startTls(const std::string& serverName, const Deadline& deadline) {
  // Anything already buffered was sent in plain text after the 220; letting it
  // through would let an attacker inject replies into the protected session.
  if (!pending_.empty()) return Status::Error("server sent data before the TLS handshake");
  Result<TlsSession> session = startTlsClient(fd_.get(), serverName, deadline);
  if (!session.ok()) return session.status();
  tls_ = std::move(session).value();
  return Status::OK();
}

}  // namespace marvok
