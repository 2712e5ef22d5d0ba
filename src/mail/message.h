// The complete report e-mail: header block and a multipart/mixed body with
// the HTML page (quoted-printable) and a part per report file (base64): the
// CSV, the workbook, or both, in the order of report.formats.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "mail/html_page.h"

namespace marvok {

inline constexpr const char* kCsvContentType = "text/csv; charset=utf-8";

// One attached file. The content type is written with the file's name
// added as its "name" parameter.
struct MailAttachment {
  std::string Name;
  std::string ContentType;
  std::string_view Bytes;  // REQUIRES: they outlive the message
};

struct MessageInput {
  std::string From;                     // as configured
  // "<ID@DOMAIN>" (makeMessageId), made once per message before its first
  // attempt so that every attempt carries the same one; empty: no header.
  std::string MessageId;
  std::vector<std::string> Recipients;  // see splitRecipients
  PageInput Page;                       // Page.Subject is also the Subject header
  std::vector<MailAttachment> Attachments;  // in the order they are attached
};

// Receives one progress line per finished stage of the message.
using MessageLog = std::function<void(const std::string&)>;

// The message made ready to be written: everything but the attachments'
// base64 text, which is most of a message and is encoded as it is written,
// so that the message never exists as a second full copy of the report.
struct PreparedMessage {
  struct Part {
    std::string Head;        // the delimiter and the part's headers
    std::string_view Bytes;  // the file's bytes; REQUIRES: they outlive the message
  };
  std::string Head;          // headers and the HTML part
  std::vector<Part> Parts;   // one per attachment
  std::string Tail;          // the closing delimiter
};

// Receives the message in order, piece by piece; an error stops the writing.
using MessageSink = std::function<Status(std::string_view)>;

// Prepares the message, every line ending in CR LF. Depends only on its
// arguments: the caller supplies the boundary (60 hex digits) and the Date
// header value. `log`, when set, hears about each stage as it completes.
// The boundary must be fresh and random (makeBoundary) so that no content
// of the page or the report can contain it.
PreparedMessage prepareMessage(const MessageInput& in, const std::string& boundary, const std::string& dateHeader,
                               const MessageLog& log = {});

// Writes the message bytes to `sink` in pieces of at most about 100 KB.
// Returns the sink's first error.
Status writeMessage(const PreparedMessage& message, const MessageSink& sink);

// The message bytes in one string: prepareMessage, then writeMessage.
std::string buildMessage(const MessageInput& in, const std::string& boundary, const std::string& dateHeader,
                         const MessageLog& log = {});

}  // namespace marvok
