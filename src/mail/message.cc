/*
 * Composes a multipart/mixed e-mail in two stages: the text that can be built up front, then the
 * output, where attachments become base64 only as they are written. prepareMessage fills a
 * PreparedMessage whose parts merely view the attachment bytes. writeMessage pushes its pieces
 * through a sink in wire order and stops at the first error. buildMessage runs both, with a sink
 * that appends to a string.
 */
#include "mail/message.h"

#include <fmt/format.h>

#include "mail/base64.h"
#include "mail/quoted_printable.h"
#include "base/text.h"

namespace marvok {

namespace {

void header(std::string& out, const char* name, const std::string& value) {
  out += name;
  out += ": ";
  out += value;
  out += "\r\n";
}

void note(const MessageLog& log, const std::string& line) {
  if (log) log(line);
}

}  // namespace

PreparedMessage prepareMessage(const MessageInput& in, const std::string& boundary, const std::string& dateHeader,
                               const MessageLog& log) {
  const std::string page = buildHtmlPage(in.Page);
  note(log, "  [sendEmail] HTML body generated.");

  PreparedMessage m;
  std::string& out = m.Head;
  header(out, "MIME-Version", "1.0");
  header(out, "Date", dateHeader);
  if (!in.MessageId.empty()) header(out, "Message-ID", in.MessageId);
  header(out, "From", in.From);
  header(out, "To", join(in.Recipients, ", "));
  header(out, "Subject", in.Page.Subject);
  header(out, "Content-Type", fmt::format("multipart/mixed; boundary=\"{}\"", boundary));
  out += "\r\n";

  // Part headers go in byte order of their names.
  note(log, "  [sendEmail] Creating HTML body part (quoted-printable)...");
  // The blank line just added leaves the text at the start of a line, so this delimiter needs no
  // CR LF before it. The later ones and the tail bring their own, which ends the content ahead of
  // them.
  out += "--" + boundary + "\r\n";
  header(out, "Content-Transfer-Encoding", "quoted-printable");
  header(out, "Content-Type", "text/html; charset=UTF-8");
  out += "\r\n";
  out += encodeQuotedPrintable(page);
  note(log, "  [sendEmail] HTML body part created.");

  for (const MailAttachment& a : in.Attachments) {
    note(log, fmt::format("  [sendEmail] Creating attachment part for: {} ({} bytes, base64)", a.Name, a.Bytes.size()));
    PreparedMessage::Part part;
    std::string& h = part.Head;
    h += "\r\n--" + boundary + "\r\n";
    header(h, "Content-Disposition", fmt::format("attachment; filename=\"{}\"", a.Name));
    header(h, "Content-Transfer-Encoding", "base64");
    header(h, "Content-Type", fmt::format("{}; name=\"{}\"", a.ContentType, a.Name));
    h += "\r\n";
    part.Bytes = a.Bytes;
    m.Parts.push_back(std::move(part));
    note(log, fmt::format("  [sendEmail] Attachment part for {} created.", a.Name));
  }

  note(log, "  [sendEmail] Closing multipart writer...");
  m.Tail = "\r\n--" + boundary + "--\r\n";
  note(log, "  [sendEmail] Multipart message body finalized.");
  return m;
}

Status writeMessage(const PreparedMessage& m, const MessageSink& sink) {
  if (Status s = sink(m.Head); !s.ok()) return s;
  // Whole lines at a time: 57 bytes make one line of 76 characters.
  constexpr size_t kChunk = 57 * 1024;
  std::string lines;
  for (const PreparedMessage::Part& part : m.Parts) {
    if (Status s = sink(part.Head); !s.ok()) return s;
    // An empty attachment skips this loop, so its headers are followed directly by the next
    // delimiter.
    for (size_t at = 0; at < part.Bytes.size(); at += kChunk) {
      lines.clear();
      // Each chunk's last line comes without a line end, so the joint between chunks needs one. A
      // full chunk is 1024 lines: 1024 * 76 + 1023 * 2 = 79870 characters, 79872 with this CR LF.
      if (at > 0) lines += "\r\n";
      appendBase64Lines(lines, part.Bytes.substr(at, kChunk));
      if (Status s = sink(lines); !s.ok()) return s;
    }
  }
  return sink(m.Tail);
}

std::string buildMessage(const MessageInput& in, const std::string& boundary, const std::string& dateHeader,
                         const MessageLog& log) {
  const PreparedMessage m = prepareMessage(in, boundary, dateHeader, log);
  size_t size = m.Head.size() + m.Tail.size();
  for (const PreparedMessage::Part& part : m.Parts) {
    const size_t base64Size = (part.Bytes.size() + 2) / 3 * 4;
    // Two bytes for each full line of 76: 58 bytes give 80 characters plus 2 for the break.
    // Exactly 57 bytes count one break too many, which only reserves a little extra.
    size += part.Head.size() + base64Size + base64Size / 76 * 2;
  }
  std::string out;
  out.reserve(size);
  (void)writeMessage(m, [&](std::string_view piece) {
    out += piece;
    // Never fails, so the status of writeMessage can be dropped.
    return Status::OK();
  });
  return out;
}

}  // namespace marvok
