#include "encryption.h"

namespace tdsserver {

EncryptionAnswer negotiateEncryption(uint8_t client, ServerEncryption server) {
  using Then = EncryptionAnswer::Then;
  // Only the low byte values are choices; anything else counts as "off", the
  // choice of a client that can encrypt but does not insist.
  const bool clientWants = client == kEncryptOn || client == kEncryptReq;
  const bool clientCannot = client == kEncryptNotSup;
  switch (server) {
    case ServerEncryption::None:
      return {kEncryptNotSup, clientWants ? Then::Close : Then::Plain};
    case ServerEncryption::Offered:
      if (clientWants) return {kEncryptOn, Then::Session};
      if (clientCannot) return {kEncryptNotSup, Then::Plain};
      return {kEncryptOff, Then::LoginOnly};
    case ServerEncryption::Forced:
      if (clientWants) return {kEncryptOn, Then::Session};
      if (clientCannot) return {kEncryptReq, Then::Close};
      return {kEncryptReq, Then::Session};
  }
  return {};
}

const char* encryptionName(uint8_t value) {
  static const char* const kNames[] = {"off", "on", "not supported", "required"};
  return value < 4 ? kNames[value] : "?";
}

}  // namespace tdsserver
