// SMTP server replies: parsing reply lines, the "CODE text" form used in
// error messages, and the extension list of an EHLO reply.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace marvok {

struct SmtpReply {
  int Code = 0;
  std::vector<std::string> Lines;  // the text of each line, code removed

  // "550 5.1.1 No such user"; the lines of a multi-line reply are joined
  // with single spaces so that the error stays on one log line.
  std::string describe() const;
};

// One parsed reply line: "250-text" (more lines follow) or "250 text" / "250".
struct SmtpReplyLine {
  int Code = 0;
  bool Last = true;
  std::string Text;
};

// Parses one line without its line ending.
Result<SmtpReplyLine> parseReplyLine(std::string_view line);

// True when `code` is what `expect` asks for: a full code (250), a code
// prefix of two digits (25 = 250..259) or a class of one digit (2 = 2xx).
bool replyMatches(int code, int expect);

// Extension keyword (upper-cased) -> its parameters, from the lines after
// the first of an EHLO reply: "AUTH PLAIN LOGIN" gives {"AUTH", "PLAIN LOGIN"}.
std::map<std::string, std::string> parseExtensions(const SmtpReply& ehlo);

}  // namespace marvok
