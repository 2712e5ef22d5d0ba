/*
 * Checks the Message-ID functions with tables of accepted and rejected text and of sender and host
 * pairs, and with stub random sources whose result is known. The real random source serves only to
 * check the ID's shape and that IDs differ between calls, since its digits can't be predicted.
 */
#include "mail/message_id.h"

#include <gtest/gtest.h>

#include <set>

namespace marvok {
namespace {

TEST(MessageId, DotAtomTextAsRfc5322DefinesIt) {
  struct Case { const char* text; bool valid; };
  const Case cases[] = {
      {"example.com", true},
      {"mail.site.example", true},
      {"localhost", true},
      {"a", true},
      {"x-1_2.example", true},
      {"!#$%&'*+-/=?^_`{|}~.example", true},  // every atext special
      {"", false},
      {".example.com", false},
      {"example.com.", false},
      {"example..com", false},
      {".", false},
      {"exa mple.com", false},
      {"[192.0.2.1]", false},  // a domain literal is not dot-atom-text
      {"site.example>", false},
      {"a\"b.example", false},
      {"a(b).example", false},
      {"a,b.example", false},
      {"a:b.example", false},
      {"a;b.example", false},
      {"a@b.example", false},
      {"a\\b.example", false},
      {"tab\t.example", false},
      {"b\xC3\xBCro.example", false},  // not ASCII
      {"del\x7F.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isDotAtomText(c.text), c.valid) << c.text;
  // Built with an explicit length of 3, because a plain C string would end at the NUL and be
  // tested as the valid text "a".
  EXPECT_FALSE(isDotAtomText(std::string_view("a\0b", 3)));
}

TEST(MessageId, DomainFromTheSenderElseTheHostElseLocalhost) {
  struct Case { const char* sendFrom; const char* host; const char* want; };
  const Case cases[] = {
      {"reports@site.example", "host1.lan", "site.example"},
      {"odd\"local\"@x@site.example", "host1.lan", "site.example"},  // the last "@" counts
      {"reports@b\xC3\xBCro.example", "host1.lan", "host1.lan"},
      {"reports@[192.0.2.1]", "host1.lan", "host1.lan"},
      {"reports@", "host1", "host1"},
      {"reports", "host1", "host1"},
      {"Reports <reports@site.example>", "host1", "host1"},  // "site.example>" is no dot-atom-text
      {"reports@site..example", "", "localhost.localdomain"},
      {"reports@bad domain", "bad host", "localhost.localdomain"},
      {"", "", "localhost.localdomain"},
  };
  for (const Case& c : cases) EXPECT_EQ(messageIdDomain(c.sendFrom, c.host), c.want) << c.sendFrom << " " << c.host;
}

TEST(MessageId, ThirtyTwoHexDigitsFromTheSecureSourceAtTheDomain) {
  Result<std::string> fixed = makeMessageId(
      [](unsigned char* buf, size_t n) {
        // Sixteen bytes run from 0xF0 to 0xFF without wrapping, so the expected ID shows both the
        // byte order and that the high digit comes first.
        for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(0xF0 + i);
        // Fails for any other size, so the test also pins how many bytes are requested.
        return n == 16;
      },
      "site.example");
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(fixed.value(), "<f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff@site.example>");
  EXPECT_FALSE(makeMessageId([](unsigned char*, size_t) { return false; }, "site.example").ok());
  // A default-constructed source must give an error and not be called.
  EXPECT_FALSE(makeMessageId(RandomSource(), "site.example").ok());

  std::set<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    Result<std::string> id = makeMessageId(secureRandomBytes, "localhost.localdomain");
    ASSERT_TRUE(id.ok());
    // "<", the digits, "@", the 21 characters of localhost.localdomain and ">": 56 in all.
    EXPECT_EQ(id.value().size(), 1 + 32 + 1 + 21 + 1);
    EXPECT_EQ(id.value().substr(1, 32).find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(id.value());
  }
  // A set drops duplicates, so three entries mean that no two IDs were equal.
  EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace marvok
