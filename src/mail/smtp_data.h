// The bytes sent after DATA: the message made safe for the SMTP data phase.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/status.h"

namespace marvok {

// `message` with an extra "." before every line that starts with ".", every
// bare LF sent as CR LF, the last line completed, and the terminating
// "." line appended: "a\n.b" -> "a\r\n..b\r\n.\r\n".
std::string smtpDataBlock(std::string_view message);

// The same transformation for a message that arrives in pieces: the output
// goes to `sink` in blocks of about 64 KiB, so a large message is never held
// whole. The pieces together give exactly smtpDataBlock of their
// concatenation.
class SmtpDataWriter {
 public:
  using Sink = std::function<Status(std::string_view)>;
  explicit SmtpDataWriter(Sink sink) : sink_(std::move(sink)) {}

  // Returns the sink's first error; every later call returns it too.
  Status write(std::string_view piece);
  // Completes the last line, appends the "." line and hands over the rest.
  Status finish();

 private:
  Status flush();

  Sink sink_;
  std::string out_;
  bool lineStart_ = true;
  char prev_ = '\0';
  Status error_;
};

}  // namespace marvok
