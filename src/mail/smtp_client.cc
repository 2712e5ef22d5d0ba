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

  SmtpResult<SmtpReply> greeting() {
    SmtpResult<SmtpReply> reply = conn_.readReply(Deadline::After(limits_.Reply));
    if (!reply.ok()) return reply.error().within("smtp: waiting for the server greeting: ");
    return expect(reply.value(), 220);
  }

  // Sends `line` and reads the reply, whatever its code. The command's first
  // word names it in errors; the rest of the line (credentials) never does.
  SmtpResult<SmtpReply> exchange(const std::string& line) {
    const std::string what = line.substr(0, line.find(' '));
    const Deadline deadline = Deadline::After(limits_.Reply);
    SmtpStatus sent = conn_.send(line + "\r\n", deadline);
    if (!sent.ok()) return sent.error().within(fmt::format("smtp: sending {}: ", what));
    SmtpResult<SmtpReply> reply = conn_.readReply(deadline);
    if (!reply.ok()) return reply.error().within(fmt::format("smtp: waiting for the reply to {}: ", what));
    return reply;
  }

  // exchange() that also requires the reply code `want` (see replyMatches).
  SmtpResult<SmtpReply> command(const std::string& line, int want) {
    SmtpResult<SmtpReply> reply = exchange(line);
    if (!reply.ok()) return reply;
    return expect(reply.value(), want);
  }

  SmtpStatus startTls(const std::string& serverName) {
    SmtpResult<SmtpReply> reply = command("STARTTLS", 220);
    if (!reply.ok()) return reply.error();
    SmtpStatus st = conn_.startTls(serverName, Deadline::After(limits_.Reply));
    if (!st.ok()) return st.error().within(fmt::format("smtp: TLS handshake with {}: ", serverName));
    return SmtpStatus();
  }

  SmtpStatus sendMessage(const SmtpSubmission& sub) {
    SmtpResult<SmtpReply> go = command("DATA", 354);
    if (!go.ok()) return go.error();
    const Deadline deadline = Deadline::After(limits_.DataEnd);
    // The message is made safe for the data phase and sent as it is written.
    // A failure of the connection is told apart from one of the message.
    std::optional<SmtpError> lost;
    SmtpDataWriter data([&](std::string_view block) {
      SmtpStatus st = conn_.send(block, deadline);
      if (st.ok()) return Status::OK();
      lost = st.error();
      return Status::Error(st.error().Message);
    });
    Status sent = sub.WriteMessage ? sub.WriteMessage([&](std::string_view piece) { return data.write(piece); })
                                   : data.write(sub.Message);
    if (sent.ok()) sent = data.finish();
    if (!sent.ok()) {
      const SmtpError cause = lost ? *lost : SmtpError::permanent(sent.message());
      return cause.within("smtp: sending the message: ");
    }
    // From here on the server has the whole message and may have taken it.
    // Its verdict gets a wait of its own, however long the sending took.
    SmtpResult<SmtpReply> reply = conn_.readReply(Deadline::After(limits_.FinalReply));
    if (reply.ok()) reply = expect(reply.value(), 250);
    else reply = reply.error().within("smtp: waiting for the reply to the end of the message: ");
    if (reply.ok()) return SmtpStatus();
    SmtpError e = reply.error();
    e.Stage = SmtpStage::AfterDataEnd;
    return e;
  }

  SmtpStatus quit() {
    SmtpResult<SmtpReply> r = command("QUIT", 221);
    if (!r.ok()) return r.error();
    return SmtpStatus();
  }

  bool encrypted() const { return conn_.encrypted(); }

 private:
  static SmtpResult<SmtpReply> expect(const SmtpReply& reply, int want) {
    if (!replyMatches(reply.Code, want)) return SmtpError::reply(reply);
    return reply;
  }

  SmtpConnection& conn_;
  const SmtpTimeouts& limits_;
};

// The server's extensions by name; nullopt when EHLO was refused.
using Extensions = std::optional<std::map<std::string, std::string>>;

// EHLO; HELO only when a server on this machine refuses it (nullopt
// extensions then). Elsewhere a refused EHLO ends the session: anyone on the
// path could answer EHLO with 502 to have the report sent in the clear. An
// EHLO without a reply is a failed connection, never a reason for HELO.
SmtpResult<Extensions> hello(Session& s, const std::string& serverName) {
  SmtpResult<SmtpReply> ehlo = s.exchange(fmt::format("EHLO {}", kHeloName));
  if (!ehlo.ok()) return ehlo.error();
  const int code = ehlo.value().Code;
  if (replyMatches(code, 250)) return Extensions(parseExtensions(ehlo.value()));
  if (code / 100 != 5) return SmtpError::reply(ehlo.value());  // a 4xx is tried again later
  if (!isLocalhost(serverName)) {
    (void)s.quit();
    return SmtpError::permanent(
        "the mail server refused EHLO; a mail server on the network must offer STARTTLS");
  }
  SmtpResult<SmtpReply> helo = s.command(fmt::format("HELO {}", kHeloName), 250);
  if (!helo.ok()) return helo.error();
  return Extensions();
}

// AUTH PLAIN with an empty authorization identity.
SmtpStatus authenticate(Session& s, const std::string& serverName, const SmtpLogin& login) {
  // The password goes only where nobody can read it on the way, and only to
  // the host it was configured for.
  if (!s.encrypted() && !isLocalhost(serverName)) {
    (void)s.quit();
    return SmtpError::permanent("unencrypted connection");
  }
  // Today the name we talk to is always the configured host; the comparison
  // stays so that the password can only ever go to the host it is for.
  if (serverName != login.Host) {
    (void)s.quit();
    return SmtpError::permanent("wrong host name");
  }
  std::string token;
  token += '\0';
  token += login.User;
  token += '\0';
  token += login.Pass;
  SmtpResult<SmtpReply> reply = s.exchange("AUTH PLAIN " + encodeBase64(token));
  if (!reply.ok()) return reply.error();
  if (reply.value().Code == 235) return SmtpStatus();
  if (reply.value().Code == 334) {
    // PLAIN sends everything at once; a challenge means something else is
    // talking. Cancel the exchange and give up.
    (void)s.exchange("*");
    return SmtpError::permanent("unexpected server challenge");
  }
  return SmtpError::reply(reply.value());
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

SmtpResult<std::unique_ptr<OpenedSession>> openSession(const SmtpLogin& login, const SmtpTimeouts& limits) {
  const std::string& serverName = login.Host;
  if (login.Port < 1 || login.Port > 65535) {
    return SmtpError::permanent(fmt::format("smtp: connect to {}:{}: invalid port", login.Host, login.Port));
  }
  ConnectFailure failure = ConnectFailure::Lookup;
  Result<UniqueFd> fd =
      connectTcp(login.Host, static_cast<int>(login.Port), Deadline::After(limits.Connect), &failure);
  if (!fd.ok()) {
    // A name that does not resolve is a setting to correct, not a bad minute
    // of the server; a name server that did not answer in time may be one.
    const std::string text = "smtp: " + fd.status().message();
    return failure == ConnectFailure::Lookup ? SmtpError::permanent(text) : SmtpError::connection(text);
  }
  auto opened = std::make_unique<OpenedSession>(std::move(fd).value(), limits);
  Session& s = opened->session;

  SmtpResult<SmtpReply> greeting = s.greeting();
  if (!greeting.ok()) return greeting.error();

  auto ext = hello(s, serverName);
  if (!ext.ok()) return ext.error();
  if (ext.value() && ext.value()->count("STARTTLS")) {
    SmtpStatus tls = s.startTls(serverName);
    if (!tls.ok()) return tls.error();
    SmtpResult<SmtpReply> again = s.command(fmt::format("EHLO {}", kHeloName), 250);
    if (!again.ok()) return again.error();
    ext.value() = parseExtensions(again.value());
  }

  // After HELO there is no extension list and so no AUTH to attempt.
  if (ext.value()) {
    if (!ext.value()->count("AUTH")) return SmtpError::permanent("smtp: server doesn't support AUTH");
    SmtpStatus auth = authenticate(s, serverName, login);
    if (!auth.ok()) return auth.error();
  }
  opened->ext = std::move(ext).value();
  return opened;
}

}  // namespace

Result<SmtpProbe> probeMailServer(const SmtpLogin& login, const SmtpTimeouts& limits) {
  auto opened = openSession(login, limits);
  if (!opened.ok()) return Status::Error(opened.error().Message);
  SmtpProbe probe;
  probe.Encrypted = opened.value()->session.encrypted();
  probe.Authenticated = opened.value()->ext.has_value();
  if (SmtpStatus st = opened.value()->session.quit(); !st.ok()) return Status::Error(st.error().Message);
  return probe;
}

SmtpStatus submitMail(const SmtpSubmission& sub, const SmtpTimeouts& limits) {
  if (hasLineBreak(sub.From)) return SmtpError::permanent("smtp: A line must not contain CR or LF");
  for (const auto& r : sub.Recipients) {
    if (hasLineBreak(r)) return SmtpError::permanent("smtp: A line must not contain CR or LF");
  }

  auto opened = openSession(SmtpLogin{sub.Host, sub.Port, sub.User, sub.Pass}, limits);
  if (!opened.ok()) return opened.error();
  Session& s = opened.value()->session;
  const Extensions& ext = opened.value()->ext;

  std::string mail = fmt::format("MAIL FROM:<{}>", sub.From);
  if (ext && ext->count("8BITMIME")) mail += " BODY=8BITMIME";
  if (ext && ext->count("SMTPUTF8")) mail += " SMTPUTF8";
  if (SmtpResult<SmtpReply> r = s.command(mail, 250); !r.ok()) return r.error();
  for (const auto& rcpt : sub.Recipients) {
    if (SmtpResult<SmtpReply> r = s.command(fmt::format("RCPT TO:<{}>", rcpt), 2); !r.ok()) return r.error();
  }
  if (SmtpStatus st = s.sendMessage(sub); !st.ok()) return st;
  // The server has taken the message: whatever QUIT brings, sending it again would duplicate it.
  SmtpStatus bye = s.quit();
  if (bye.ok()) return bye;
  SmtpError e = bye.error();
  e.Stage = SmtpStage::Accepted;
  return e;
}

}  // namespace marvok
