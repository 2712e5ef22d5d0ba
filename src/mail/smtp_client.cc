#include "mail/smtp_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "config/mail_address.h"
#include "mail/base64.h"
#include "oauth/base64url.h"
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

// The sign-in's credentials go only where nobody can read them on the way,
// and only to the host they were configured for; otherwise QUIT and fail.
SmtpStatus mayReceiveCredentials(Session& s, const std::string& serverName, const SmtpLogin& login) {
  if (!s.encrypted() && !isLocalhost(serverName)) {
    (void)s.quit();
    return SmtpError::permanent("unencrypted connection");
  }
  // Today the name we talk to is always the configured host; the comparison
  // stays so that the credentials can only ever go to the host they are for.
  if (serverName != login.Host) {
    (void)s.quit();
    return SmtpError::permanent("wrong host name");
  }
  return SmtpStatus();
}

// AUTH PLAIN with an empty authorization identity.
SmtpStatus authenticatePlain(Session& s, const SmtpLogin& login) {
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

// The "status" of the JSON error a server sends as a 334 challenge to a
// refused XOAUTH2 token (Google's way); empty when there is none.
std::string xoauth2ErrorStatus(const SmtpReply& challenge) {
  const std::string text = challenge.Lines.empty() ? "" : challenge.Lines.front();
  const std::optional<std::string> json = decodeBase64Any(text);
  if (!json) return "";
  const nlohmann::json doc = nlohmann::json::parse(*json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("status")) return "";
  const nlohmann::json& status = doc["status"];
  return status.is_string() ? status.get<std::string>() : status.dump();
}

// AUTH XOAUTH2 with the token as the initial response. A refusal comes as
// 535 at once (Exchange Online) or as a 334 carrying a base64 JSON error,
// answered with an empty line before the 535 follows (Google).
SmtpStatus authenticateXOAuth2(Session& s, const std::string& offered, const SmtpLogin& login) {
  bool listed = false;
  for (size_t at = 0; at < offered.size();) {
    const size_t end = std::min(offered.find(' ', at), offered.size());
    std::string mech = offered.substr(at, end - at);
    for (char& c : mech) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    listed = listed || mech == "XOAUTH2";
    at = end + 1;
  }
  if (!listed) {
    (void)s.quit();
    return SmtpError::permanent(fmt::format(
        "smtp: the server does not offer XOAUTH2 sign-in (it offers AUTH {}); OAuth 2.0 needs a server that "
        "lists XOAUTH2 after STARTTLS",
        offered.empty() ? "without mechanisms" : offered));
  }
  const std::string response = "user=" + login.User + "\x01" + "auth=Bearer " + login.BearerToken + "\x01\x01";
  SmtpResult<SmtpReply> reply = s.exchange("AUTH XOAUTH2 " + encodeBase64(response));
  if (!reply.ok()) return reply.error();
  if (reply.value().Code == 235) return SmtpStatus();
  if (reply.value().Code == 334) {
    const std::string status = xoauth2ErrorStatus(reply.value());
    SmtpResult<SmtpReply> final = s.exchange("");
    if (!final.ok()) return final.error();
    SmtpError e = final.value().Code == 235 ? SmtpError::permanent("smtp: XOAUTH2 refused with a challenge")
                                            : SmtpError::reply(final.value());
    if (!status.empty()) e.Message += fmt::format(" (XOAUTH2 error status {})", status);
    return e;
  }
  return SmtpError::reply(reply.value());
}

// The sign-in after EHLO (and STARTTLS): XOAUTH2 when configured, else PLAIN
// with a user name, none for a relay. *signedIn tells whether AUTH was accepted.
SmtpStatus signIn(Session& s, const std::string& serverName, const SmtpLogin& login, const Extensions& ext,
                  bool* signedIn) {
  *signedIn = false;
  if (!login.OAuth2 && login.User.empty()) {
    // A relay takes mail from this host without sign-in; the report still
    // crosses the network only encrypted and to the certified host.
    if (!s.encrypted() && !isLocalhost(serverName)) {
      (void)s.quit();
      return SmtpError::permanent(
          "smtp: the server offered no STARTTLS; without sign-in the report is still sent only over TLS to a "
          "host that is not this machine");
    }
    return SmtpStatus();
  }
  // After HELO there is no extension list and so no AUTH to attempt.
  if (!ext) return SmtpStatus();
  const auto auth = ext->find("AUTH");
  if (auth == ext->end()) return SmtpError::permanent("smtp: server doesn't support AUTH");
  if (SmtpStatus ok = mayReceiveCredentials(s, serverName, login); !ok.ok()) return ok;
  if (login.OAuth2 && login.BearerToken.empty()) {
    (void)s.quit();
    return SmtpError::permanent("smtp: no access token for the XOAUTH2 sign-in");
  }
  SmtpStatus st = login.OAuth2 ? authenticateXOAuth2(s, auth->second, login) : authenticatePlain(s, login);
  *signedIn = st.ok();
  return st;
}

// A session taken as far as a mail transaction can start: connected,
// greeted, secured when offered and logged in when the server lists
// extensions. Both the submission and the probe open it this way.
struct OpenedSession {
  OpenedSession(UniqueFd fd, const SmtpTimeouts& limits) : conn(std::move(fd)), session(conn, limits) {}
  SmtpConnection conn;
  Session session;
  Extensions ext;  // nullopt after HELO
  bool signedIn = false;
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

  SmtpStatus auth = signIn(s, serverName, login, ext.value(), &opened->signedIn);
  if (!auth.ok()) return auth.error();
  opened->ext = std::move(ext).value();
  return opened;
}

}  // namespace

Result<SmtpProbe> probeMailServer(const SmtpLogin& login, const SmtpTimeouts& limits) {
  auto opened = openSession(login, limits);
  if (!opened.ok()) return Status::Error(opened.error().Message);
  SmtpProbe probe;
  probe.Encrypted = opened.value()->session.encrypted();
  probe.Authenticated = opened.value()->signedIn;
  if (SmtpStatus st = opened.value()->session.quit(); !st.ok()) return Status::Error(st.error().Message);
  return probe;
}

Result<SmtpProbe> probeRecipients(const SmtpLogin& login, const std::string& from,
                                  const std::vector<std::vector<std::string>>& lists, const SmtpTimeouts& limits,
                                  std::vector<std::vector<RecipientAnswer>>* answers) {
  answers->clear();
  if (hasLineBreak(from)) return Status::Error("smtp: A line must not contain CR or LF");
  for (const auto& list : lists)
    for (const auto& r : list)
      if (hasLineBreak(r)) return Status::Error("smtp: A line must not contain CR or LF");
  auto opened = openSession(login, limits);
  if (!opened.ok()) return Status::Error(opened.error().Message);
  Session& s = opened.value()->session;
  SmtpProbe probe;
  probe.Encrypted = s.encrypted();
  probe.Authenticated = opened.value()->signedIn;
  for (const auto& list : lists) {
    if (SmtpResult<SmtpReply> r = s.command(fmt::format("MAIL FROM:<{}>", from), 250); !r.ok()) {
      (void)s.quit();
      return Status::Error(r.error().Message);
    }
    std::vector<RecipientAnswer>& listAnswers = answers->emplace_back();
    for (const auto& rcpt : list) {
      SmtpResult<SmtpReply> r = s.command(fmt::format("RCPT TO:<{}>", rcpt), 2);
      if (r.ok()) {
        listAnswers.push_back({rcpt, true, ""});
      } else if (r.error().Fault == SmtpFault::Reply) {
        listAnswers.push_back({rcpt, false, r.error().Message});
      } else {
        return Status::Error(r.error().Message);
      }
    }
    if (SmtpResult<SmtpReply> r = s.command("RSET", 250); !r.ok()) {
      (void)s.quit();
      return Status::Error(r.error().Message);
    }
  }
  if (SmtpStatus st = s.quit(); !st.ok()) return Status::Error(st.error().Message);
  return probe;
}

SmtpStatus submitMail(const SmtpSubmission& sub, const SmtpTimeouts& limits) {
  if (hasLineBreak(sub.From)) return SmtpError::permanent("smtp: A line must not contain CR or LF");
  for (const auto& r : sub.Recipients) {
    if (hasLineBreak(r)) return SmtpError::permanent("smtp: A line must not contain CR or LF");
  }

  auto opened = openSession(SmtpLogin{sub.Host, sub.Port, sub.User, sub.Pass, sub.BearerToken, sub.OAuth2}, limits);
  if (!opened.ok()) return opened.error();
  Session& s = opened.value()->session;
  const Extensions& ext = opened.value()->ext;

  // An address with non-ASCII letters may travel only where the server says
  // it takes them; anywhere else it would be mangled or bounce later.
  if (!(ext && ext->count("SMTPUTF8"))) {
    std::vector<std::string> addresses = sub.Recipients;
    addresses.insert(addresses.begin(), sub.From);
    for (const std::string& a : addresses) {
      if (!needsSMTPUTF8(a)) continue;
      (void)s.quit();
      return SmtpError::permanent(fmt::format(
          "smtp: the address '{}' has non-ASCII letters, and the mail server does not offer SMTPUTF8: use an "
          "ASCII address",
          a));
    }
  }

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
