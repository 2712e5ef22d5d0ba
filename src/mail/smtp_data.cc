#include "mail/smtp_data.h"

namespace marvok {

namespace {
constexpr size_t kBlock = 64 * 1024;
}  // namespace

Status SmtpDataWriter::write(std::string_view piece) {
  if (!error_.ok()) return error_;
  for (char c : piece) {
    if (lineStart_ && c == '.') out_ += '.';
    if (c == '\n' && prev_ != '\r') out_ += '\r';
    out_ += c;
    lineStart_ = c == '\n';
    prev_ = c;
    if (out_.size() >= kBlock) {
      if (Status s = flush(); !s.ok()) return s;
    }
  }
  return Status::OK();
}

Status SmtpDataWriter::finish() {
  if (!error_.ok()) return error_;
  if (!lineStart_) out_ += prev_ == '\r' ? "\n" : "\r\n";
  out_ += ".\r\n";
  lineStart_ = true;
  return flush();
}

Status SmtpDataWriter::flush() {
  if (out_.empty()) return Status::OK();
  error_ = sink_(out_);
  out_.clear();
  return error_;
}

std::string smtpDataBlock(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 5);
  SmtpDataWriter writer([&](std::string_view block) {
    out += block;
    return Status::OK();
  });
  (void)writer.write(message);
  (void)writer.finish();
  return out;
}

}  // namespace marvok
