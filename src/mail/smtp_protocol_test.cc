/*
 * Checks reply parsing and the encoding of the DATA phase on plain strings, without a server or a
 * socket. Most tests loop over a table of inputs and expected results and print the input or the
 * case name on failure. EXPECT lets the remaining rows run; the one ASSERT keeps a failed parse
 * from having its value read.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "mail/smtp_data.h"
#include "mail/smtp_reply.h"

namespace marvok {
namespace {

TEST(SmtpReply, ParsesReplyLines) {
  struct Case { const char* line; int code; bool last; const char* text; };
  // "221" has no separator and "354 " has one with nothing behind it; both end the reply with
  // empty text.
  const Case good[] = {
      {"250 2.0.0 Ok", 250, true, "2.0.0 Ok"},
      {"250-PIPELINING", 250, false, "PIPELINING"},
      {"221", 221, true, ""},
      {"354 ", 354, true, ""},
  };
  for (const auto& c : good) {
    Result<SmtpReplyLine> r = parseReplyLine(c.line);
    ASSERT_TRUE(r.ok()) << c.line;
    EXPECT_EQ(r.value().Code, c.code) << c.line;
    EXPECT_EQ(r.value().Last, c.last) << c.line;
    EXPECT_EQ(r.value().Text, c.text) << c.line;
  }
  // "", "25" and "OK" are too short, "2x0 Ok" has a non-digit in its code, "250Ok" lacks the
  // separator, and "650" and "099" start outside 1 to 5.
  for (const char* bad : {"", "25", "2x0 Ok", "250Ok", "650 Ok", "099 Ok", "OK"}) {
    EXPECT_FALSE(parseReplyLine(bad).ok()) << bad;
  }
}

TEST(SmtpReply, DescribeAsCodeAndText) {
  EXPECT_EQ((SmtpReply{550, {"5.1.1 <b@y>: Recipient address rejected"}}).describe(),
            "550 5.1.1 <b@y>: Recipient address rejected");
  // The empty middle line must not leave a double space.
  EXPECT_EQ((SmtpReply{554, {"5.7.1 first line", "", "5.7.1 second line"}}).describe(),
            "554 5.7.1 first line 5.7.1 second line");
  EXPECT_EQ((SmtpReply{221, {""}}).describe(), "221");
}

TEST(SmtpReply, ExpectedCodes) {
  struct Case { int code, expect; bool want; };
  // Short expectations compare by integer division: 259 / 10 is 25 and matches, 260 / 10 is 26 and
  // does not.
  const Case cases[] = {
      {250, 250, true}, {251, 250, false}, {251, 25, true}, {259, 25, true}, {260, 25, false},
      {251, 2, true},   {299, 2, true},    {354, 2, false}, {221, 221, true}, {250, 221, false},
  };
  for (const auto& c : cases) EXPECT_EQ(replyMatches(c.code, c.expect), c.want) << c.code << " vs " << c.expect;
}

TEST(SmtpReply, ExtensionsFromEhloLines) {
  // The greeting must not become a keyword, and lower-case "8bitmime" must come out in capitals.
  const SmtpReply ehlo{250, {"mail.example greets localhost", "8bitmime", "AUTH PLAIN LOGIN", "SIZE 10240000",
                             "STARTTLS"}};
  const std::map<std::string, std::string> want = {
      {"8BITMIME", ""}, {"AUTH", "PLAIN LOGIN"}, {"SIZE", "10240000"}, {"STARTTLS", ""}};
  EXPECT_EQ(parseExtensions(ehlo), want);
  EXPECT_TRUE(parseExtensions(SmtpReply{250, {"only the greeting"}}).empty());
}

TEST(SmtpData, DotStuffingAndLineEnds) {
  struct Case { const char* name; std::string in; std::string want; };
  // Only one dot is added however many there are, so "..c" becomes "...c", and the dot ending "b."
  // stays single.
  const Case cases[] = {
      {"dots at line starts doubled", ".a\r\nb.\r\n..c\r\n", "..a\r\nb.\r\n...c\r\n.\r\n"},
      {"lone dot line", "x\r\n.\r\ny\r\n", "x\r\n..\r\ny\r\n.\r\n"},
      {"bare LF becomes CRLF", "a\nb\r\n\nc\r\n", "a\r\nb\r\n\r\nc\r\n.\r\n"},
      {"dot after bare LF", "a\n.b", "a\r\n..b\r\n.\r\n"},
      {"last line completed", "no end", "no end\r\n.\r\n"},
      {"ends in CR", "cr\r", "cr\r\n.\r\n"},
      {"empty", "", ".\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(smtpDataBlock(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace marvok
