// The message as it is sent: written in pieces and made safe for the data
// phase piece by piece, it must be byte for byte the message built whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/base64.h"
#include "mail/message.h"
#include "mail/smtp_data.h"

namespace marvok {
namespace {

TEST(MessageStream, PiecesMakeTheWholeMessageForAnyReportSize) {
  MessageInput in;
  in.From = "reports@example.com";
  in.Recipients = {"a@x"};
  in.Page.Subject = "Report";
  in.Page.CsvFilename = "r.csv";
  const std::string boundary(60, 'a');
  const size_t chunk = 57 * 1024;  // the attachment is written in whole lines of this many bytes
  for (size_t size : {size_t{0}, size_t{1}, size_t{57}, chunk - 1, chunk, chunk + 1, 3 * chunk + 58}) {
    SCOPED_TRACE(size);
    std::string csv(size, '\0');
    for (size_t i = 0; i < size; ++i) csv[i] = static_cast<char>(i * 131 % 251);
    in.Attachments = {{in.Page.CsvFilename, kCsvContentType, csv}};
    const PreparedMessage m = prepareMessage(in, boundary, "Tue, 04 Mar 2025 06:00:00 +0100");
    std::string written;
    size_t pieces = 0;
    ASSERT_TRUE(writeMessage(m, [&](std::string_view piece) {
                  written += piece;
                  ++pieces;
                  EXPECT_LE(piece.size(), 100u * 1024u);
                  return Status::OK();
                }).ok());
    ASSERT_EQ(m.Parts.size(), 1u);
    EXPECT_EQ(written, m.Head + m.Parts[0].Head + encodeBase64Lines(csv) + m.Tail);
    EXPECT_EQ(pieces, 3 + (size + chunk - 1) / chunk);
  }
}

TEST(MessageStream, SinkErrorStopsTheWriting) {
  MessageInput in;
  in.Page.CsvFilename = "r.csv";
  const std::string csv(200000, 'x');
  in.Attachments = {{in.Page.CsvFilename, kCsvContentType, csv}};
  const PreparedMessage m = prepareMessage(in, std::string(60, 'b'), "date");
  int calls = 0;
  const Status s = writeMessage(m, [&](std::string_view) {
    return ++calls == 2 ? Status::Error("connection closed by server") : Status::OK();
  });
  EXPECT_EQ(s.message(), "connection closed by server");
  EXPECT_EQ(calls, 2);
}

// Dots, lone CRs and LFs on either side of every split give what the whole
// text gives.
TEST(MessageStream, DataPhaseWrittenInPiecesEqualsTheWholeBlock) {
  const std::string texts[] = {
      ".a\r\n..b\n.\rc\r\r\n.\n",
      "line\r",
      std::string(70000, 'x') + "\n.dot\r\n" + std::string(70000, 'y') + "\r",
  };
  for (const std::string& text : texts) {
    const std::string whole = smtpDataBlock(text);
    std::vector<size_t> splits;
    for (size_t at = 0; at <= text.size(); at += text.size() > 100 ? 997 : 1) splits.push_back(at);
    for (size_t at : splits) {
      std::string out;
      SmtpDataWriter w([&](std::string_view block) {
        out += block;
        return Status::OK();
      });
      ASSERT_TRUE(w.write(std::string_view(text).substr(0, at)).ok());
      ASSERT_TRUE(w.write(std::string_view(text).substr(at)).ok());
      ASSERT_TRUE(w.finish().ok());
      ASSERT_EQ(out, whole) << "split at " << at;
    }
  }
}

// A line end whose CR closes one 64 KiB block and whose LF opens the next
// piece stays one CR LF; a CR that ends the message is completed, not
// doubled. The expected bytes are written out here, not produced by the
// writer itself, which flushes at the same places.
TEST(MessageStream, DataPhaseLineEndsAcrossAFlush) {
  const std::string full(64 * 1024, 'x');  // fills a block: the writer flushes after it
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
    std::string firstBlock;  // what the first flush hands over: the first piece's bytes
  };
  const Case cases[] = {
      {"CR before the flush, LF after it", {full + "\r", "\nnext"}, full + "\r\nnext\r\n.\r\n", full + "\r"},
      {"CR before the flush, a dot line after the LF", {full + "\r", "\n.dot\n"}, full + "\r\n..dot\r\n.\r\n",
       full + "\r"},
      {"CR before the flush ends the message", {full + "\r"}, full + "\r\n.\r\n", full + "\r"},
      {"bare CR before the flush, text after it", {full + "\r", "y\n"}, full + "\ry\r\n.\r\n", full + "\r"},
      {"bare LF before the flush, a dot after it", {full + "\n", ".a"}, full + "\r\n..a\r\n.\r\n", full + "\r\n"},
      {"no line end before the flush, bare LF after it", {full, "\n"}, full + "\r\n.\r\n", full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> blocks;
    SmtpDataWriter w([&](std::string_view block) {
      blocks.emplace_back(block);
      return Status::OK();
    });
    for (const std::string& piece : c.pieces) ASSERT_TRUE(w.write(piece).ok());
    ASSERT_TRUE(w.finish().ok());
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_TRUE(blocks[0] == c.firstBlock) << "the flush did not fall between the pieces";
    std::string out;
    for (const std::string& b : blocks) out += b;
    EXPECT_EQ(out, c.want);
  }
}

TEST(MessageStream, DataPhaseErrorSticks) {
  int calls = 0;
  SmtpDataWriter w([&](std::string_view) {
    ++calls;
    return Status::Error("write timed out");
  });
  EXPECT_EQ(w.write(std::string(200000, 'z')).message(), "write timed out");
  EXPECT_EQ(w.write("more").message(), "write timed out");
  EXPECT_EQ(w.finish().message(), "write timed out");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace marvok
