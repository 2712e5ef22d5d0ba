/*
 * Encodes a message for the DATA phase piece by piece. write scans for LF and appends to out_,
 * while lineStart_ and prev_ carry the position from one piece to the next; flush empties out_
 * into the sink once 64 KiB have gathered. finish must be the last call, and smtpDataBlock runs
 * the same writer over a single string.
 */
#include "mail/smtp_data.h"

namespace marvok {

namespace {
constexpr size_t kBlock = 64 * 1024;
}  // namespace

Status SmtpDataWriter::write(std::string_view piece) {
  if (!error_.ok()) return error_;
  // Line by line: only a line's first byte and its end can change.
  while (!piece.empty()) {
    if (lineStart_ && piece.front() == '.') out_ += '.';
    const size_t lf = piece.find('\n');
    const size_t text = lf == std::string_view::npos ? piece.size() : lf;
    if (text > 0) {
      out_.append(piece.data(), text);
      prev_ = piece[text - 1];
      lineStart_ = false;
    }
    if (lf == std::string_view::npos) {
      piece = {};
    } else {
      // prev_ outlives a piece, so "a\r" followed by "\n" gives one CR LF, not CR CR LF.
      if (prev_ != '\r') out_ += '\r';
      out_ += '\n';
      prev_ = '\n';
      lineStart_ = true;
      piece.remove_prefix(lf + 1);
    }
    if (out_.size() >= kBlock) {
      if (Status s = flush(); !s.ok()) return s;
    }
  }
  return Status::OK();
}

Status SmtpDataWriter::finish() {
  if (!error_.ok()) return error_;
  // A message ending in CR lacks only the LF; an empty one is still at a line start and gets
  // nothing here.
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
