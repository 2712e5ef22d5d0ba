/*
 * Checks the encoders for mail text byte for byte, mostly against expected output written out by
 * hand. Where the input is too large or varied for that, the tests check rules instead: line
 * length, permitted bytes, and agreement between the line-wrapped and the one-line base64 text.
 * Both line-based encodings are cut apart by the same splitter, which accepts only CR LF as a line
 * end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "mail/base64.h"
#include "mail/html_escape.h"
#include "mail/quoted_printable.h"

namespace marvok {
namespace {

// Keeps what follows the last CR LF, even when empty: "a\r\n" gives "a" and "", and "" gives one
// empty line. A lone CR or LF stays inside its line, where later checks can see it.
std::vector<std::string> splitCRLF(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t pos; (pos = s.find("\r\n", start)) != std::string::npos; start = pos + 2) {
    lines.push_back(s.substr(start, pos - start));
  }
  lines.push_back(s.substr(start));
  return lines;
}

TEST(MailQuotedPrintable, LongLineBreaksSoftlyAt76) {
  // 184 is 75 + 75 + 34: the "=" of a soft break counts towards the 76, leaving 75 characters of
  // text on a broken line.
  const std::vector<std::string> lines = splitCRLF(encodeQuotedPrintable(std::string(184, 'a')));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(75, 'a') + "=");
  EXPECT_EQ(lines[1], std::string(75, 'a') + "=");
  EXPECT_EQ(lines[2], std::string(34, 'a'));
}

TEST(MailQuotedPrintable, EncodesBytesAndLineEnds) {
  struct Case { const char* name; std::string in; std::string want; };
  // The last four rows sit at the edge of a line. After 74 letters a triplet would end at column
  // 77, so it moves as a whole; after 72 it ends at 75 and stays. A space is encoded only where it
  // ends a real line: before a soft break the "=" already protects it.
  const Case cases[] = {
      {"equals sign", "a=b==", "a=3Db=3D=3D"},
      {"inner space and tab kept", "a b\tc", "a b\tc"},
      {"trailing space before break", "end \nnext", "end=20\r\nnext"},
      {"trailing tab at end of input", "next\t", "next=09"},
      {"multi-byte UTF-8, byte by byte", "Zo\xC3\xAB \xE2\x9C\x93", "Zo=C3=AB =E2=9C=93"},
      {"control bytes and DEL", std::string("\x01\x7F\x00", 3), "=01=7F=00"},
      {"LF, CR, CRLF each one CRLF", "a\rb\nc\r\nd\n\re", "a\r\nb\r\nc\r\nd\r\n\r\ne"},
      {"no break added after last line", "x\n", "x\r\n"},
      {"empty", "", ""},
      {"triplet moved whole to next line", std::string(74, 'a') + "\xC3\xA9",
       std::string(74, 'a') + "=\r\n=C3=A9"},
      {"triplet that fits stays", std::string(72, 'a') + "=", std::string(72, 'a') + "=3D"},
      {"space before a soft break stays literal", std::string(74, 'a') + " b",
       std::string(74, 'a') + " =\r\nb"},
      {"trailing space that starts a new line", std::string(75, 'a') + " ",
       std::string(75, 'a') + "=\r\n=20"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeQuotedPrintable(c.in), c.want) << c.name;
  }
}

TEST(MailQuotedPrintable, NoLineExceeds76AndOnlySafeBytesPass) {
  std::string in;
  // 37 has no common factor with 256, so every 256 steps produce each byte value once, in mixed
  // order.
  for (int i = 0; i < 4000; ++i) in += static_cast<char>((i * 37) % 256);
  const std::string out = encodeQuotedPrintable(in);
  for (const std::string& line : splitCRLF(out)) {
    EXPECT_LE(line.size(), 76u);
    for (char c : line) {
      const auto b = static_cast<unsigned char>(c);
      // A CR or LF outside a CR LF pair fails here as well; the cast prints the byte as a number.
      EXPECT_TRUE((b >= '!' && b <= '~') || b == ' ' || b == '\t') << static_cast<int>(b);
    }
    if (!line.empty()) {
      EXPECT_TRUE(line.back() != ' ' && line.back() != '\t');
    }
  }
}

TEST(MailBase64, StandardVectors) {
  // "f" to "foobar" go through both padding lengths and none; the last row yields "/", which
  // letters alone do not show.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE\xFD", "//79"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(encodeBase64(in), want) << in;
}

TEST(MailBase64, LinesOf76WithoutTrailingBreak) {
  std::string hundred;
  // The first 57 bytes fill one line of 76 characters; the other 43 make 15 groups of four, the
  // last one padded, hence 60.
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i);
  const std::string out = encodeBase64Lines(hundred);
  EXPECT_EQ(out,
            "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4\r\n"
            "OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiYw==");
  const std::vector<std::string> lines = splitCRLF(out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[1].size(), 60u);

  EXPECT_EQ(encodeBase64Lines(std::string(57, 'x')).find("\r\n"), std::string::npos);  // exactly 76 chars
  // One byte more than a full line: 80 characters, split into 76 and 4.
  EXPECT_EQ(splitCRLF(encodeBase64Lines(std::string(58, 'x'))).size(), 2u);
  EXPECT_EQ(encodeBase64Lines(""), "");

  // Whatever the size, the lines are the one-line text cut every 76 characters.
  for (size_t size : {1, 2, 56, 57, 58, 113, 114, 115, 1000}) {
    std::string data;
    for (size_t i = 0; i < size; ++i) data += static_cast<char>(i * 7);
    const std::vector<std::string> got = splitCRLF(encodeBase64Lines(data));
    const std::string flat = encodeBase64(data);
    std::string joined;
    for (size_t i = 0; i < got.size(); ++i) {
      // Each line must be full except the last, which holds the rest: 58 bytes give 80 characters,
      // so 76 and then 4.
      EXPECT_EQ(got[i].size(), std::min<size_t>(76, flat.size() - i * 76)) << size;
      joined += got[i];
    }
    EXPECT_EQ(joined, flat) << size;
  }
}

TEST(MailHtmlEscape, EscapesTheFiveCharacters) {
  EXPECT_EQ(htmlEscape("A&B"), "A&amp;B");
  EXPECT_EQ(htmlEscape("<a href=\"x\">'&'</a>"), "&lt;a href=&#34;x&#34;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  // Bytes above 127 must come through untouched, or UTF-8 names would break.
  EXPECT_EQ(htmlEscape("Zo\xC3\xAB plain"), "Zo\xC3\xAB plain");
}

}  // namespace
}  // namespace marvok
