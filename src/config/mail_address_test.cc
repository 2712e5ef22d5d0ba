/*
 * Feeds literal addresses to mailboxProblem, mailboxListProblem and needsSMTPUTF8 and compares the
 * answers. A good address must give an empty text. A bad one must give a text that holds the
 * expected fragment, so the wording around that fragment may change without breaking a case.
 */
#include "config/mail_address.h"

#include <gtest/gtest.h>

namespace marvok {
namespace {

TEST(MailAddress, MailboxesAndWhatIsWrongWithTheOthers) {
  struct Case { const char* address; const char* problemHas; };  // "" for a good address
  const Case cases[] = {
      {"manager@example.com", ""},
      {"first.last+reports@mail.example.co.uk", ""},
      {"o'brien@example.com", ""},
      {"ops@[192.0.2.1]", ""},
      {"ops@[IPv6:2001:db8::1]", ""},
      {"jürgen@example.com", ""},  // allowed here; the mail step needs SMTPUTF8
      {"facility.manager.example", "it has no @"},
      {"a@x.example, b@x.example", "separate addresses with ';'"},
      {"Facility Manager <fm@x.example>", "display name"},
      {"<fm@x.example>", "display name"},
      {"\"john doe\"@x.example", "quoted local part"},
      {"john doe@x.example", "has a space"},
      {"@x.example", "nothing before the @"},
      {"fm@", "no domain"},
      {"fm@@x.example", "more than one @"},
      {"fm..x@x.example", "local part"},
      {".fm@x.example", "local part"},
      {"fm@x_y.example", "not a host name"},
      {"fm@-x.example", "not a host name"},
      {"fm@x..example", "not a host name"},
      {"fm@bü.example", "ASCII form (xn--...)"},
      {"fm\xC2\xA0@x.example", "U+00A0 (a no-break space)"},
      {"fm\xE2\x80\x8B@x.example", "U+200B (a zero-width space)"},
  };
  for (const Case& c : cases) {
    const std::string problem = mailboxProblem(c.address);
    if (*c.problemHas == '\0') {
      EXPECT_EQ(problem, "") << c.address;
    } else {
      EXPECT_NE(problem.find(c.problemHas), std::string::npos) << c.address << ": " << problem;
      // The address must come back unchanged between single quotes, even when it holds an
      // invisible character such as the no-break space.
      EXPECT_NE(problem.find(std::string("'") + c.address + "'"), std::string::npos) << problem;
    }
  }
  // The local part may have at most 64 characters: 65 are refused, 64 pass.
  EXPECT_NE(mailboxProblem(std::string(65, 'a') + "@x.example"), "");
  EXPECT_EQ(mailboxProblem(std::string(64, 'a') + "@x.example"), "");
}

TEST(MailAddress, ListsAreSeparatedBySemicolonsAndEmptyPiecesAreSkipped) {
  EXPECT_EQ(mailboxListProblem("a@x.example; b@x.example ;c@x.example;"), "");
  EXPECT_EQ(mailboxListProblem(" ; ;  "), "");  // no address at all: the mail step says so
  EXPECT_EQ(mailboxListProblem(""), "");
  // Only the second piece is wrong, and it is quoted without the space that follows the ';'.
  const std::string second = mailboxListProblem("a@x.example; facility.manager.example");
  EXPECT_NE(second.find("'facility.manager.example' is not an e-mail address"), std::string::npos) << second;
  // With no ';' in it, the text is a single piece, so the comma is reported just as for one
  // address.
  EXPECT_NE(mailboxListProblem("a@x.example, b@x.example").find("separate addresses with ';'"), std::string::npos);
  EXPECT_TRUE(needsSMTPUTF8("jürgen@example.com"));
  EXPECT_FALSE(needsSMTPUTF8("jurgen@example.com"));
}

}  // namespace
}  // namespace marvok
