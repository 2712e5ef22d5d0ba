#include "mail/smtp_client.h"

#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "mail/base64.h"
#include "mail/smtp_connection.h"
#include "mail/smtp_data.h"

namespace marvok {

namespace {

constexpr const char* kHeloName = "localhost";

bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Servers the credentials may reach without TLS: they are on this machine.
bool isLocalhost(const std::string& name) { return name == "localhost" || name == "127.0.0.1" || name == "::1"; }

// One conversation on one connection; holds the time limits.
class Session {
 public:
  Session(SmtpConnection& conn, const SmtpTimeouts& limits) : conn_(conn), limits_(limits) {}

  Result<SmtpReply> greeting() {
    Result<SmtpReply> reply = conn_.readReply(Deadline::After(limits_.Reply));
    if (!reply.ok()) return Status::Error("smtp: waiting for the server greeting: " + reply.status().message());
    return expect(reply.value(), 220);
  }

  // Sends `line` and reads the reply, whatever its code. The command's first
  // word names it in errors; the rest of the line (credentials) never does.
  Result<SmtpReply> exchange(const std::string& line) {
    const std::string what = line.substr(0, line.find(' '));
    const Deadline deadline = Deadline::After(limits_.Reply);
    Status sent = conn_.send(line + "\r\n", deadline);
    if (!sent.ok()) return Status::Error(fmt::format("smtp: sending {}: {}", what, sent.message()));
    Result<SmtpReply> reply = conn_.readReply(deadline);
    if (!reply.ok()) {
      return Status::Error(fmt::format("smtp: waiting for the reply to {}: {}", what, reply.status().message()));
    }
    return reply;
  }

  // exchange() that also requires the reply code `want` (see replyMatches).
  Result<SmtpReply> command(const std::string& line, int want) {
    Result<SmtpReply> reply = exchange(line);
    if (!reply.ok()) return reply;
    return expect(reply.value(), want);
  }

  Status startTls(const std::string& serverName) {
    Result<SmtpReply> reply = command("STARTTLS", 220);
    if (!reply.ok()) return reply.status();
    Status st = conn_.startTls(serverName, Deadline::After(limits_.Reply));
    if (!st.ok()) return Status::Error(fmt::format("smtp: TLS handshake with {}: {}", serverName, st.message()));
    return Status::OK();
  }

  Status sendMessage(const SmtpSubmission& sub) {
    Result<SmtpReply> go = command("DATA", 354);
    if (!go.ok()) return go.status();
    const Deadline deadline = Deadline::After(limits_.DataEnd);
    // The message is made safe for the data phase and sent as it is written.
    SmtpDataWriter data([&](std::string_view block) { return conn_.send(block, deadline); });
    Status sent = sub.WriteMessage ? sub.WriteMessage([&](std::string_view piece) { return data.write(piece); })
                                   : data.write(sub.Message);
    if (sent.ok()) sent = data.finish();
    if (!sent.ok()) return Status::Error("smtp: sending the message: " + sent.message());
    Result<SmtpReply> reply = conn_.readReply(deadline);
    if (!reply.ok()) {
      return Status::Error("smtp: waiting for the reply to the end of the message: " + reply.status().message());
    }
    return expect(reply.value(), 250).status();
  }

  Status quit() { return command("QUIT", 221).status(); }

  bool encrypted() const { return conn_.encrypted(); }

 private:
  static Result<SmtpReply> expect(const SmtpReply& reply, int want) {
    if (!replyMatches(reply.Code, want)) return Status::Error(reply.describe());
    return reply;
  }

  SmtpConnection& conn_;
  const SmtpTimeouts& limits_;
};

// The server's extensions by name; nullopt when EHLO was refused.
using Extensions = std::optional<std::map<std::string, std::string>>;

// EHLO, or HELO when EHLO is refused; nullopt extensions after HELO.
Result<Extensions> hello(Session& s) {
  Result<SmtpReply> ehlo = s.command(fmt::format("EHLO {}", kHeloName), 250);
  if (ehlo.ok()) return Extensions(parseExtensions(ehlo.value()));
  Result<SmtpReply> helo = s.command(fmt::format("HELO {}", kHeloName), 250);
  if (!helo.ok()) return helo.status();
  return Extensions();
}

// AUTH PLAIN with an empty authorization identity.
Status authenticate(Session& s, const std::string& serverName, const SmtpLogin& login) {
  // The password goes only where nobody can read it on the way, and only to
  // the host it was configured for.
  if (!s.encrypted() && !isLocalhost(serverName)) {
    (void)s.quit();
    return Status::Error("unencrypted connection");
  }
  // Today the name we talk to is always the configured host; the comparison
  // stays so that the password can only ever go to the host it is for.
  if (serverName != login.Host) {
    (void)s.quit();
    return Status::Error("wrong host name");
  }
  std::string token;
  token += '\0';
  token += login.User;
  token += '\0';
  token += login.Pass;
  Result<SmtpReply> reply = s.exchange("AUTH PLAIN " + encodeBase64(token));
  if (!reply.ok()) return reply.status();
  if (reply.value().Code == 235) return Status::OK();
  if (reply.value().Code == 334) {
    // PLAIN sends everything at once; a challenge means something else is
    // talking. Cancel the exchange and give up.
    (void)s.exchange("*");
    return Status::Error("unexpected server challenge");
  }
  return Status::Error(reply.value().describe());
}

// A session taken as far as a mail transaction can start: connected,
// greeted, secured when offered and logged in when the server lists
// extensions. Both the submission and the probe open it this way.
struct OpenedSession {
  OpenedSession(UniqueFd fd, const SmtpTimeouts& limits) : conn(std::move(fd)), session(conn, limits) {}
  SmtpConnection conn;
  Session session;
  Extensions ext;  // nullopt after HELO
};

Result<std::unique_ptr<OpenedSession>> openSession(const SmtpLogin& login, const SmtpTimeouts& limits) {
  const std::string& serverName = login.Host;
  if (login.Port < 1 || login.Port > 65535) {
    return Status::Error(fmt::format("smtp: connect to {}:{}: invalid port", login.Host, login.Port));
  }
  Result<UniqueFd> fd = connectTcp(login.Host, static_cast<int>(login.Port), Deadline::After(limits.Connect));
  if (!fd.ok()) return Status::Error("smtp: " + fd.status().message());
  auto opened = std::make_unique<OpenedSession>(std::move(fd).value(), limits);
  Session& s = opened->session;

  Result<SmtpReply> greeting = s.greeting();
  if (!greeting.ok()) return greeting.status();

  auto ext = hello(s);
  if (!ext.ok()) return ext.status();
  if (ext.value() && ext.value()->count("STARTTLS")) {
    Status tls = s.startTls(serverName);
    if (!tls.ok()) return tls;
    Result<SmtpReply> again = s.command(fmt::format("EHLO {}", kHeloName), 250);
    if (!again.ok()) return again.status();
    ext.value() = parseExtensions(again.value());
  }

  // After HELO there is no extension list and so no AUTH to attempt.
  if (ext.value()) {
    if (!ext.value()->count("AUTH")) return Status::Error("smtp: server doesn't support AUTH");
    Status auth = authenticate(s, serverName, login);
    if (!auth.ok()) return auth;
  }
  opened->ext = std::move(ext).value();
  return opened;
}

}  // namespace

Result<SmtpProbe> probeMailServer(const SmtpLogin& login, const SmtpTimeouts& limits) {
  auto opened = openSession(login, limits);
  if (!opened.ok()) return opened.status();
  SmtpProbe probe;
  probe.Encrypted = opened.value()->session.encrypted();
  probe.Authenticated = opened.value()->ext.has_value();
  if (Status st = opened.value()->session.quit(); !st.ok()) return st;
  return probe;
}

Status submitMail(const SmtpSubmission& sub, const SmtpTimeouts& limits) {
  if (hasLineBreak(sub.From)) return Status::Error("smtp: A line must not contain CR or LF");
  for (const auto& r : sub.Recipients) {
    if (hasLineBreak(r)) return Status::Error("smtp: A line must not contain CR or LF");
  }

  auto opened = openSession(SmtpLogin{sub.Host, sub.Port, sub.User, sub.Pass}, limits);
  if (!opened.ok()) return opened.status();
  Session& s = opened.value()->session;
  const Extensions& ext = opened.value()->ext;

  std::string mail = fmt::format("MAIL FROM:<{}>", sub.From);
  if (ext && ext->count("8BITMIME")) mail += " BODY=8BITMIME";
  if (ext && ext->count("SMTPUTF8")) mail += " SMTPUTF8";
  if (Result<SmtpReply> r = s.command(mail, 250); !r.ok()) return r.status();
  for (const auto& rcpt : sub.Recipients) {
    if (Result<SmtpReply> r = s.command(fmt::format("RCPT TO:<{}>", rcpt), 2); !r.ok()) return r.status();
  }
  if (Status st = s.sendMessage(sub); !st.ok()) return st;
  return s.quit();
}

}  // namespace marvok
