// The PRELOGIN encryption table: for each server setting and each ENCRYPTION
// byte a client can send, SQL Server's answer and what the connection does
// next. A wrong cell either breaks a real driver (an answer it does not
// expect) or hides a fault of the program (a session left in the clear that
// should be encrypted), so every cell is listed.
#include "encryption.h"

#include <gtest/gtest.h>

namespace tdsserver {
namespace {

using Then = EncryptionAnswer::Then;

const char* thenName(Then t) {
  switch (t) {
    case Then::Plain: return "Plain";
    case Then::LoginOnly: return "LoginOnly";
    case Then::Session: return "Session";
    case Then::Close: return "Close";
  }
  return "?";
}

const char* settingName(ServerEncryption s) {
  switch (s) {
    case ServerEncryption::None: return "no certificate";
    case ServerEncryption::Offered: return "certificate";
    case ServerEncryption::Forced: return "force encryption";
  }
  return "?";
}

TEST(EncryptionTable, EveryClientChoiceAgainstEveryServerSetting) {
  struct Case {
    ServerEncryption server;
    uint8_t client;
    uint8_t answer;
    Then then;
  };
  const Case cases[] = {
      // Without a certificate nothing is encrypted; a client that insists is refused.
      {ServerEncryption::None, kEncryptOff, kEncryptNotSup, Then::Plain},
      {ServerEncryption::None, kEncryptOn, kEncryptNotSup, Then::Close},
      {ServerEncryption::None, kEncryptNotSup, kEncryptNotSup, Then::Plain},
      {ServerEncryption::None, kEncryptReq, kEncryptNotSup, Then::Close},
      // With one, a client that does not ask still has its login encrypted.
      {ServerEncryption::Offered, kEncryptOff, kEncryptOff, Then::LoginOnly},
      {ServerEncryption::Offered, kEncryptOn, kEncryptOn, Then::Session},
      {ServerEncryption::Offered, kEncryptNotSup, kEncryptNotSup, Then::Plain},
      {ServerEncryption::Offered, kEncryptReq, kEncryptOn, Then::Session},
      // Forced: everything encrypted, and a client that cannot is told it is required.
      {ServerEncryption::Forced, kEncryptOff, kEncryptReq, Then::Session},
      {ServerEncryption::Forced, kEncryptOn, kEncryptOn, Then::Session},
      {ServerEncryption::Forced, kEncryptNotSup, kEncryptReq, Then::Close},
      {ServerEncryption::Forced, kEncryptReq, kEncryptOn, Then::Session},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << settingName(c.server) << ", client " << encryptionName(c.client));
    const EncryptionAnswer a = negotiateEncryption(c.client, c.server);
    EXPECT_STREQ(encryptionName(a.answer), encryptionName(c.answer));
    EXPECT_STREQ(thenName(a.then), thenName(c.then));
  }
}

}  // namespace
}  // namespace tdsserver
