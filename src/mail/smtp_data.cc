#include "mail/smtp_data.h"

namespace marvok {

std::string smtpDataBlock(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 5);
  bool lineStart = true;
  char prev = '\0';
  for (char c : message) {
    if (lineStart && c == '.') out += '.';
    if (c == '\n' && prev != '\r') out += '\r';
    out += c;
    lineStart = c == '\n';
    prev = c;
  }
  if (!lineStart) out += prev == '\r' ? "\n" : "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace marvok
