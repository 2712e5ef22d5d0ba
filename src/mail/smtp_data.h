// The bytes sent after DATA: the message made safe for the SMTP data phase.
#pragma once

#include <string>
#include <string_view>

namespace marvok {

// `message` with an extra "." before every line that starts with ".", every
// bare LF sent as CR LF, the last line completed, and the terminating
// "." line appended: "a\n.b" -> "a\r\n..b\r\n.\r\n".
std::string smtpDataBlock(std::string_view message);

}  // namespace marvok
