// The complete report e-mail: header block and a multipart/mixed body with
// the HTML page (quoted-printable) and the CSV report (base64).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mail/html_page.h"

namespace marvok {

struct MessageInput {
  std::string From;                     // as configured
  std::vector<std::string> Recipients;  // see splitRecipients
  PageInput Page;                       // Page.Subject is also the Subject header
  std::string_view CsvData;             // the report bytes; REQUIRES: they outlive the input
};

// Receives one progress line per finished stage of the message.
using MessageLog = std::function<void(const std::string&)>;

// The message bytes, every line ending in CR LF. Depends only on its
// arguments: the caller supplies the boundary (60 hex digits) and the Date
// header value. `log`, when set, hears about each stage as it completes.
// The boundary must be fresh and random (makeBoundary) so that no content
// of the page or the report can contain it.
std::string buildMessage(const MessageInput& in, const std::string& boundary, const std::string& dateHeader,
                         const MessageLog& log = {});

}  // namespace marvok
