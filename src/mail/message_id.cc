/*
 * Makes a Message-ID from random bytes and a domain, where messageIdDomain picks the first
 * candidate that isDotAtomText accepts and otherwise a fixed name that also passes, so its result
 * always meets makeMessageId's precondition.
 */
#include "mail/message_id.h"

#include <cstring>

namespace marvok {

namespace {

bool isAtext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL, so '\0' has to be ruled out first.
  return c != '\0' && std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

}  // namespace

bool isDotAtomText(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char previous = '.';
  for (char c : s) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (!isAtext(c)) {
      return false;
    }
    previous = c;
  }
  return true;
}

std::string messageIdDomain(const std::string& sendFrom, const std::string& hostName) {
  const size_t at = sendFrom.rfind('@');
  if (at != std::string::npos) {
    // With "@" as the last character this is empty, which isDotAtomText rejects.
    const std::string domain = sendFrom.substr(at + 1);
    if (isDotAtomText(domain)) return domain;
  }
  if (isDotAtomText(hostName)) return hostName;
  return "localhost.localdomain";
}

Result<std::string> makeMessageId(const RandomSource& random, const std::string& domain) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char bytes[16];
  if (!random || !random(bytes, sizeof bytes)) return Status::Error("secure random source failed");
  std::string id = "<";
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 0x0F];
  }
  return id + "@" + domain + ">";
}

}  // namespace marvok
