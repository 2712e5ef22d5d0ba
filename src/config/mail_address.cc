/*
 * Checks e-mail addresses typed into configuration and answers with a message that says what to
 * correct, or with an empty string when nothing is wrong. mailboxListProblem splits a list at ';'
 * and passes each non-empty piece to mailboxProblem, which runs its checks in a fixed order and
 * returns at the first that fails. That order matters: specific mistakes come before the general
 * grammar tests, so the message names the likely cause. The helpers hold no state and work on
 * bytes, not characters.
 */
#include "config/mail_address.h"

#include <fmt/format.h>

#include "base/text.h"
#include "config/invisible_chars.h"

namespace marvok {

namespace {

constexpr size_t kMaxLocalPart = 64;   // RFC 5321 4.5.3.1.1
constexpr size_t kMaxDomain = 255;     // RFC 5321 4.5.3.1.2
constexpr size_t kMaxAddress = 254;    // what fits a path of 256 with its brackets

// Takes an unsigned char because a plain char may be signed, and bytes from 0x80 up would then be
// negative and miss the first test.
bool isAtext(unsigned char c) {
  if (c >= 0x80) return true;  // UTF-8 letters of an internationalised local part
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool isLetDig(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Dot-string: atoms of atext joined by single dots.
bool isDotString(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      // i is at least 1 here, since a leading dot was refused above, so s[i - 1] stays in range.
      if (s[i - 1] == '.') return false;
    } else if (!isAtext(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

// sub-domain *("." sub-domain), each starting and ending with a letter or digit.
bool isDomainName(std::string_view s) {
  if (s.empty()) return false;
  size_t start = 0;
  // The <= lets a trailing dot be seen: for "a." the second round starts at 2, the size, and finds
  // an empty label, which is refused.
  while (start <= s.size()) {
    size_t end = s.find('.', start);
    if (end == std::string_view::npos) end = s.size();
    const std::string_view label = s.substr(start, end - start);
    // The empty test must come first, as front() and back() need at least one character.
    if (label.empty() || label.size() > 63 || !isLetDig(label.front()) || !isLetDig(label.back())) return false;
    for (char c : label)
      if (!isLetDig(c) && c != '-') return false;
    start = end + 1;
  }
  return true;
}

// [192.0.2.1] or [IPv6:2001:db8::1]: the characters only; the server judges the rest.
bool isAddressLiteral(std::string_view s) {
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  std::string_view inner = s.substr(1, s.size() - 2);
  // rfind with position 0 matches at the start only. After the prefix is removed, "[IPv6:]" has
  // nothing left and is refused.
  if (inner.rfind("IPv6:", 0) == 0) inner.remove_prefix(5);
  if (inner.empty()) return false;
  for (char c : inner)
    if (!isLetDig(c) && c != '.' && c != ':') return false;
  return true;
}

bool hasNonASCII(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

}  // namespace

// For an address that mailboxProblem accepts, only the local part can make this true, because a
// non-ASCII domain is refused there.
bool needsSMTPUTF8(std::string_view address) { return hasNonASCII(address); }

std::string mailboxProblem(std::string_view address) {
  const std::string shown = fmt::format("'{}'", address);
  if (address.empty()) return "an address is empty";
  // Has to run before the grammar tests: isAtext accepts every byte from 0x80 up, so a non-ASCII
  // invisible character in the local part would pass them.
  if (const std::optional<FoundChar> f = findChar(address, isInvisibleInName)) {
    return fmt::format("{} has {}: delete it ({})", shown, invisibleCharName(f->cp), invisibleCharCure(f->cp));
  }
  if (address.find(',') != std::string_view::npos) {
    return fmt::format("{} has a comma: separate addresses with ';'", shown);
  }
  if (address.find('<') != std::string_view::npos || address.find('>') != std::string_view::npos) {
    return fmt::format("{} has a display name or angle brackets: write the address alone (name@example.com), "
                       "without a name or <>",
                       shown);
  }
  const size_t at = address.rfind('@');
  if (address.front() == '"') {
    return fmt::format("{} has a quoted local part (\"...\"@...), which is not supported: use an address without "
                       "quotes",
                       shown);
  }
  if (address.find(' ') != std::string_view::npos) {
    return fmt::format("{} has a space: an address has none (several addresses are separated with ';')", shown);
  }
  if (at == std::string_view::npos) {
    return fmt::format("{} is not an e-mail address: it has no @ (write it as name@example.com)", shown);
  }
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  if (local.empty()) return fmt::format("{} has nothing before the @", shown);
  if (domain.empty()) return fmt::format("{} has no domain after the @", shown);
  if (local.find('@') != std::string_view::npos || local.find('"') != std::string_view::npos) {
    return fmt::format("{} has more than one @ or a quote: an address is name@domain", shown);
  }
  if (!isDotString(local)) {
    return fmt::format("{} has a local part (before the @) that is not allowed: letters, digits and "
                       "!#$%&'*+-/=?^_`{{|}}~, with single dots between them",
                       shown);
  }
  // isDomainName would refuse these bytes too, but with a message that doesn't mention the ASCII
  // form.
  if (hasNonASCII(domain)) {
    return fmt::format("{} has a domain with non-ASCII letters: write the domain in its ASCII form (xn--...), as "
                       "the domain's DNS entry shows it",
                       shown);
  }
  if (!isDomainName(domain) && !isAddressLiteral(domain)) {
    return fmt::format("{} has a domain (after the @) that is not a host name: letters, digits and hyphens, with "
                       "dots between the parts",
                       shown);
  }
  // size() counts bytes: 33 letters of two UTF-8 bytes each make 66 and exceed the limit of 64.
  if (local.size() > kMaxLocalPart) return fmt::format("{} has more than {} characters before the @", shown, kMaxLocalPart);
  if (domain.size() > kMaxDomain || address.size() > kMaxAddress) {
    return fmt::format("{} is longer than {} characters", shown, kMaxAddress);
  }
  return "";
}

std::string mailboxListProblem(std::string_view list) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    const std::string piece = trimSpace(list.substr(start, end - start));
    // Blank pieces are skipped, so an empty list, a doubled ';' or one at the end is no problem.
    if (!piece.empty()) {
      std::string problem = mailboxProblem(piece);
      if (!problem.empty()) return problem;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace marvok
