/*
 * Turns reply text into values and back. parseReplyLine handles one line at a time; the lines
 * collected in an SmtpReply are then joined by describe for messages or read as EHLO keywords by
 * parseExtensions. No state is kept between calls, so each function depends on its arguments
 * alone.
 */
#include "mail/smtp_reply.h"

#include <fmt/format.h>

namespace marvok {

namespace {

// The line for an error message: cut short, control bytes shown as "?".
std::string printable(std::string_view line) {
  std::string out;
  // Where char is signed, bytes from 0x80 up are negative; without the cast they would count as
  // control bytes and UTF-8 text would turn into "?".
  for (char c : line.substr(0, 80)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string SmtpReply::describe() const {
  std::string text;
  for (const auto& line : Lines) {
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text.empty() ? fmt::format("{:03d}", Code) : fmt::format("{:03d} {}", Code, text);
}

Result<SmtpReplyLine> parseReplyLine(std::string_view line) {
  // The size test comes first so that the three digits are indexed only when they exist.
  if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]) || line[0] < '1' ||
      line[0] > '5' || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    return Status::Error(fmt::format("malformed server reply \"{}\"", printable(line)));
  }
  SmtpReplyLine out;
  out.Code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  out.Last = line.size() == 3 || line[3] == ' ';
  if (line.size() > 4) out.Text = std::string(line.substr(4));
  return out;
}

bool replyMatches(int code, int expect) {
  if (expect >= 100) return code == expect;
  if (expect >= 10) return code / 10 == expect;
  return code / 100 == expect;
}

std::map<std::string, std::string> parseExtensions(const SmtpReply& ehlo) {
  std::map<std::string, std::string> ext;
  for (size_t i = 1; i < ehlo.Lines.size(); ++i) {
    const std::string& line = ehlo.Lines[i];
    const size_t space = line.find(' ');
    // Without a space, find returns npos and substr takes the whole line as the keyword.
    std::string key = line.substr(0, space);
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (key.empty()) continue;
    // A keyword listed twice keeps the parameters of its last line.
    ext[key] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return ext;
}

}  // namespace marvok
