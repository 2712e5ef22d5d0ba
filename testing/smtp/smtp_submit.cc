// A test tool: submits one short message through the mail client exactly as
// the report run connects, so that a test can run it in surroundings of its
// own (a hosts file of nss_wrapper, say).
//   smtp-submit HOST PORT CONNECT_MS
// Prints "resolved: ADDR ..." (the host's addresses in the order the client
// tries them), then "sent" or "error: TEXT". Exit status 0 when sent.
#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "mail/smtp_client.h"

namespace {

std::string addressesOf(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;  // as the mail client asks
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0) return "(none)";
  std::string out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) {
      out += (out.empty() ? "" : " ") + std::string(text);
    }
  }
  freeaddrinfo(list);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: smtp-submit HOST PORT CONNECT_MS\n";
    return 2;
  }
  const std::string host = argv[1];
  std::cout << "resolved: " << addressesOf(host) << std::endl;

  marvok::SmtpSubmission sub;
  sub.Host = host;
  sub.Port = std::atoi(argv[2]);
  // A user, so that the session is the sign-in kind (a relay without one
  // would refuse a host that offers no STARTTLS before the test's point).
  sub.User = "mailer";
  sub.From = "reports@example.com";
  sub.Recipients = {"a@x"};
  sub.Message = "Subject: connect test\r\n\r\nhello\r\n";
  marvok::SmtpTimeouts limits;
  limits.Connect = std::chrono::milliseconds(std::atoi(argv[3]));
  const marvok::SmtpStatus st = marvok::submitMail(sub, limits);
  if (!st.ok()) {
    std::cout << "error: " << st.error().Message << std::endl;
    return 1;
  }
  std::cout << "sent" << std::endl;
  return 0;
}
