#include "db/redact.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/text.h"

namespace marvok {

namespace {

// Replaces `secret` in `text`. A short secret is replaced only where it
// stands alone (no letter or digit next to it): its letters inside ordinary
// words say nothing about it, and blanking them would garble the message.
void replaceAll(std::string& text, const std::string& secret) {
  if (secret.empty()) return;
  const bool alone = secret.size() < 6;
  auto isWordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = text.find(secret); at != std::string::npos;) {
    const size_t end = at + secret.size();
    if (alone && ((at > 0 && isWordByte(text[at - 1])) || (end < text.size() && isWordByte(text[end])))) {
      at = text.find(secret, at + 1);
      continue;
    }
    text.replace(at, secret.size(), "***");
    at = text.find(secret, at + 3);
  }
}

// The values of the password attributes of an ODBC connection string
// ("KEY=value;" pairs, a value may be wrapped in braces with "}}" for "}").
std::vector<std::string> passwords(const std::string& cs) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < cs.size()) {
    size_t eq = cs.find('=', i);
    if (eq == std::string::npos) break;
    std::string key = lowerUnicode(trimSpace(cs.substr(i, eq - i)));
    std::string value;
    size_t j = eq + 1;
    std::string raw;  // a braced value as written, "}}" and all
    if (j < cs.size() && cs[j] == '{') {
      const size_t start = j + 1;
      for (++j; j < cs.size(); ++j) {
        if (cs[j] == '}') {
          if (j + 1 < cs.size() && cs[j + 1] == '}') {
            value += '}';
            ++j;
            continue;
          }
          raw = cs.substr(start, j - start);
          ++j;
          break;
        }
        value += cs[j];
      }
      size_t semi = cs.find(';', j);
      i = semi == std::string::npos ? cs.size() : semi + 1;
    } else {
      size_t semi = cs.find(';', j);
      value = cs.substr(j, semi == std::string::npos ? std::string::npos : semi - j);
      i = semi == std::string::npos ? cs.size() : semi + 1;
    }
    if (key == "pwd" || key == "password") {
      out.push_back(value);
      // FreeTDS 1.3 sends a braced password with its "}}" left doubled, and
      // a server may repeat it that way.
      if (!raw.empty() && raw != value) out.push_back(raw);
      std::string trimmed = trimSpace(value);
      if (trimmed != value) out.push_back(trimmed);
    }
  }
  return out;
}

}  // namespace

std::string redactSecrets(std::string text, const std::string& connectionString) {
  replaceAll(text, connectionString);
  // Longest first, so that no form is left half-replaced by a shorter one.
  std::vector<std::string> forms = passwords(connectionString);
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const auto& pw : forms) replaceAll(text, pw);
  return text;
}

}  // namespace marvok
