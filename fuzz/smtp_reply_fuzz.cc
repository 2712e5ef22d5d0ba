// Parses the input as lines of an SMTP server's reply, as the client does with
// whatever a server sends: no crash, and every accepted line has a code of
// three digits.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mail/smtp_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  marvok::SmtpReply reply;
  while (!in.empty()) {
    size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    in = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    marvok::Result<marvok::SmtpReplyLine> parsed = marvok::parseReplyLine(line);
    if (!parsed.ok()) continue;
    if (parsed.value().Code < 100 || parsed.value().Code > 999) std::abort();
    reply.Code = parsed.value().Code;
    reply.Lines.push_back(parsed.value().Text);
  }
  (void)reply.describe();
  (void)marvok::parseExtensions(reply);
  return 0;
}
