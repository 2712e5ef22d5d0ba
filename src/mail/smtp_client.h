// Submits one message to an SMTP server in one mail transaction: EHLO (HELO
// as fall-back), STARTTLS whenever offered and never a fall-back to plain
// text after that, AUTH PLAIN, MAIL, one RCPT per recipient, DATA, QUIT.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace marvok {

// How long each network step may take. A dead or silent server fails the
// step within these limits instead of hanging an unattended run.
struct SmtpTimeouts {
  std::chrono::milliseconds Connect{std::chrono::seconds(30)};  // resolving aside
  std::chrono::milliseconds Reply{std::chrono::seconds(60)};    // each reply, command write, TLS handshake
  std::chrono::milliseconds DataEnd{std::chrono::minutes(5)};   // sending the message and its 250
};

struct SmtpSubmission {
  std::string Host;  // connected to and verified in the certificate
  int64_t Port = 0;
  std::string User;
  std::string Pass;  // secret: sent only inside AUTH, never in errors
  std::string From;  // envelope sender
  std::vector<std::string> Recipients;
  std::string Message;  // the complete message, CR LF line ends
  // When set, writes the message piece by piece to the sink it is given
  // instead of Message, so that a large message is never held whole.
  std::function<Status(const std::function<Status(std::string_view)>&)> WriteMessage;
};

// OK only when the server accepted the message and answered QUIT with 221.
// Server refusals read "CODE text"; the password never appears in an error.
Status submitMail(const SmtpSubmission& s, const SmtpTimeouts& limits);

}  // namespace marvok
