#include "oauth/scrub.h"

#include "oauth/base64url.h"
#include "oauth/percent_encoding.h"

namespace marvok {

namespace {

void replaceAll(std::string& text, const std::string& what) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.replace(at, what.size(), "(secret)");
  }
}

// The characters of base64url(k zero bytes + secret) that the secret's
// bytes alone decide: those are in any encoding that holds the secret
// starting k bytes into a 3-byte group.
std::string base64Core(const std::string& secret, size_t k) {
  const std::string enc = encodeBase64Url(std::string(k, '\0') + secret);
  const size_t skip = k == 0 ? 0 : k + 1;
  const size_t drop = (k + secret.size()) % 3 == 0 ? 0 : 1;
  if (enc.size() < skip + drop) return "";
  return enc.substr(skip, enc.size() - skip - drop);
}

std::string standardAlphabet(std::string s) {
  for (char& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  return s;
}

}  // namespace

std::string scrubSecrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    if (s.size() < 4) continue;
    replaceAll(text, s);
    replaceAll(text, percentEncode(s, true));
    replaceAll(text, percentEncode(s, false));
    for (size_t k = 0; k < 3; ++k) {
      const std::string core = base64Core(s, k);
      if (core.size() < 5) continue;  // too short to tell from other text
      replaceAll(text, core);
      replaceAll(text, standardAlphabet(core));
    }
  }
  return text;
}

}  // namespace marvok
