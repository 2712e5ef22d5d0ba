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

std::string buildMessage(const MessageInput& in, const std::string& boundary, const std::string& dateHeader,
                         const MessageLog& log) {
  const std::string page = buildHtmlPage(in.Page);
  note(log, "  [sendEmail] HTML body generated.");

  std::string out;
  header(out, "MIME-Version", "1.0");
  header(out, "Date", dateHeader);
  header(out, "From", in.From);
  header(out, "To", join(in.Recipients, ", "));
  header(out, "Subject", in.Page.Subject);
  header(out, "Content-Type", fmt::format("multipart/mixed; boundary=\"{}\"", boundary));
  out += "\r\n";

  // Part headers go in byte order of their names.
  note(log, "  [sendEmail] Creating HTML body part (quoted-printable)...");
  out += "--" + boundary + "\r\n";
  header(out, "Content-Transfer-Encoding", "quoted-printable");
  header(out, "Content-Type", "text/html; charset=UTF-8");
  out += "\r\n";
  out += encodeQuotedPrintable(page);
  note(log, "  [sendEmail] HTML body part created.");

  const std::string& name = in.Page.CsvFilename;
  note(log, fmt::format("  [sendEmail] Creating attachment part for: {} ({} bytes, base64)", name,
                        in.CsvData.size()));
  // The attachment is most of the message: make room for all of it and the
  // closing delimiter at once, so the message is never copied as it grows.
  const size_t base64Size = (in.CsvData.size() + 2) / 3 * 4;
  out.reserve(out.size() + 2 * name.size() + 4 * boundary.size() + 256 + base64Size + base64Size / 76 * 2);
  out += "\r\n--" + boundary + "\r\n";
  header(out, "Content-Disposition", fmt::format("attachment; filename=\"{}\"", name));
  header(out, "Content-Transfer-Encoding", "base64");
  header(out, "Content-Type", fmt::format("text/csv; charset=utf-8; name=\"{}\"", name));
  out += "\r\n";
  appendBase64Lines(out, in.CsvData);
  note(log, fmt::format("  [sendEmail] Attachment part for {} created.", name));

  note(log, "  [sendEmail] Closing multipart writer...");
  out += "\r\n--" + boundary + "--\r\n";
  note(log, "  [sendEmail] Multipart message body finalized.");
  return out;
}

}  // namespace marvok
