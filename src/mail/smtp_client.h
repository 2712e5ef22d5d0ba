// Submits one message to an SMTP server in one mail transaction: EHLO (HELO
// as fall-back only for a server on this machine), STARTTLS whenever offered
// and never a fall-back to plain text after that, the sign-in (AUTH XOAUTH2
// with a token, AUTH PLAIN with a user name, none for a relay), MAIL, one
// RCPT per recipient, DATA, QUIT.
// The same session opening, ended by QUIT, also serves as a probe of the
// server that sends no mail.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "mail/smtp_error.h"

namespace marvok {

// How long each network step may take. A dead or silent server fails the
// step within these limits instead of hanging an unattended run.
struct SmtpTimeouts {
  std::chrono::milliseconds Connect{std::chrono::seconds(30)};  // resolving aside
  std::chrono::milliseconds Reply{std::chrono::seconds(60)};    // each reply, command write, TLS handshake
  std::chrono::milliseconds DataEnd{std::chrono::minutes(5)};   // sending the message
  // The server's verdict on the message's final ".": it may check the whole
  // message first, and giving up early would make us send it again while the
  // server delivers the first copy (RFC 5321 4.5.3.2.6 asks for 10 minutes).
  std::chrono::milliseconds FinalReply{std::chrono::minutes(10)};
};

struct SmtpSubmission {
  std::string Host;  // connected to and verified in the certificate
  int64_t Port = 0;
  std::string User;
  std::string Pass;         // secret: sent only inside AUTH, never in errors
  std::string BearerToken;  // secret: inside AUTH XOAUTH2 only, never in errors
  bool OAuth2 = false;      // smtp.oauth2 is set: AUTH XOAUTH2 with BearerToken as User and nothing else
  std::string From;         // envelope sender
  std::vector<std::string> Recipients;
  std::string Message;  // the complete message, CR LF line ends
  // When set, writes the message piece by piece to the sink it is given
  // instead of Message, so that a large message is never held whole.
  std::function<Status(const std::function<Status(std::string_view)>&)> WriteMessage;
};

// Where and as whom a session logs in. The configuration alone chooses the
// method: with OAuth2, AUTH XOAUTH2 as User with BearerToken (an empty token
// is an error, never a fall-back to a password); otherwise AUTH PLAIN with
// User and Pass, or, with no User, no AUTH at all (a relay that takes mail
// from this host), though only over TLS unless the server is on this machine.
struct SmtpLogin {
  std::string Host;  // connected to and verified in the certificate
  int64_t Port = 0;
  std::string User;
  std::string Pass;         // secret: sent only inside AUTH, never in errors
  std::string BearerToken;  // secret: sent only inside AUTH, never in errors
  bool OAuth2 = false;      // sign in with XOAUTH2 only
};

// What a probe found out about the server.
struct SmtpProbe {
  bool Encrypted = false;      // STARTTLS was offered and the certificate passed
  bool Authenticated = false;  // AUTH accepted; false for a relay (no AUTH) and when a server on this
                               // machine refused EHLO (HELO then, and no AUTH is attempted)
};

// Opens a session exactly as submitMail does (connect, greeting, EHLO or
// HELO, STARTTLS with the certificate checks, AUTH under the same rules)
// and ends it with QUIT: no MAIL, no message. Errors read as submitMail's.
Result<SmtpProbe> probeMailServer(const SmtpLogin& login, const SmtpTimeouts& limits);

// How the server answered RCPT TO for one address of a probe.
struct RecipientAnswer {
  std::string Address;
  bool Accepted = false;
  std::string Reply;  // "CODE text" of a refusal
};

// A probe that also asks about the recipients: after the session is open as
// probeMailServer opens it, for each list MAIL FROM:<from>, RCPT TO for each
// address, then RSET; at the end QUIT. No DATA: nothing is sent. A refused
// RCPT is noted and the next address asked; any other failure ends the probe
// with its error. An accepted RCPT does not prove the mail would be
// delivered (a server may refuse it later or bounce it).
Result<SmtpProbe> probeRecipients(const SmtpLogin& login, const std::string& from,
                                  const std::vector<std::vector<std::string>>& lists, const SmtpTimeouts& limits,
                                  std::vector<std::vector<RecipientAnswer>>* answers);

// OK only when the server accepted the message and answered QUIT with 221.
// Server refusals read "CODE text"; the password never appears in an error.
// The error says what failed and how far the message had got (retryFor).
SmtpStatus submitMail(const SmtpSubmission& s, const SmtpTimeouts& limits);

}  // namespace marvok
