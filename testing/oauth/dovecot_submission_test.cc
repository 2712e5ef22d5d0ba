// Dovecot, a real mail server, and the token endpoint stand-in checked
// against each other: a token from the stand-in signs in to Dovecot with
// XOAUTH2 and the message reaches the capture server; a token that is expired,
// bound to another mailbox or sent for another user is refused. The product's
// own XOAUTH2 tests rest on both tools behaving as here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oauth/dovecot_submission.h"
#include "oauth/token_endpoint.h"
#include "support/temp_dir.h"

namespace marvok::testing::oauth {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> endpointOptions;
  const char* user;  // the user= of XOAUTH2
  const char* outcome;  // xoauth2_submit.py's line
};

TEST(DovecotSubmission, TakesOnlyAGoodTokenForItsMailbox) {
  const std::vector<std::vector<Case>> groups = {
      {{"a good token", {}, kMailbox, "sent\n"},
       {"a good token for another user", {}, "boss@example.test", "refused: 535 5.7.8 Authentication failed.\n"}},
      {{"an expired token", {"--expired-tokens"}, kMailbox, "refused: 535 5.7.8 Authentication failed.\n"}},
      {{"a token bound to another mailbox", {"--token-mailbox", "boss@example.test"}, kMailbox,
        "refused: 535 5.7.8 Authentication failed.\n"}},
  };
  for (const auto& group : groups) {
    TempDir dir;
    TokenEndpoint endpoint;
    ASSERT_EQ(endpoint.Start(dir.file("endpoint"), group[0].endpointOptions), "");
    // The key file a Google configuration names points at this stand-in.
    EXPECT_NE(DovecotSubmission::ReadFile(endpoint.fixtureFile("service-account.json"))
                  .find("\"token_uri\": \"" + endpoint.googleTokenUrl() + "\""),
              std::string::npos);
    DovecotSubmission dovecot;
    ASSERT_EQ(dovecot.Start(dir.file("mail"), endpoint), "");
    for (const Case& c : group) {
      SCOPED_TRACE(c.name);
      ProcessResult r = runProcess({kPython, oauthToolPath("xoauth2_submit.py"), "--host", dovecot.host(), "--port",
                                    std::to_string(dovecot.port()), "--ca", endpoint.caFile(), "--user", c.user,
                                    "--client-secret", endpoint.microsoftTokenUrl(), kClientId, kClientSecret},
                                   {});
      EXPECT_EQ(r.out, c.outcome) << r.err << "\nDovecot's log:\n" << dovecot.DovecotLog();
    }
    // Dovecot asked the stand-in about each token.
    EXPECT_EQ(endpoint.Requests("\"path\": \"/introspect\"").size(), group.size());
    if (std::string(group[0].outcome) == "sent\n") {
      const std::string message = dovecot.RelayedMessage(1);
      EXPECT_NE(message.find("Signed in with a token."), std::string::npos) << message;
      EXPECT_NE(dovecot.RelayRecord().find(std::string("C: MAIL FROM:<") + kMailbox + ">"), std::string::npos)
          << dovecot.RelayRecord();
      EXPECT_EQ(dovecot.RelayedMessage(2), "");
    } else {
      EXPECT_EQ(dovecot.RelayedMessage(1), "");
    }
  }
}

}  // namespace
}  // namespace marvok::testing::oauth
