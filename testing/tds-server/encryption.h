// The PRELOGIN encryption negotiation as SQL Server answers it: what the
// server says to the client's ENCRYPTION byte, and what the connection does
// after the answer.
#pragma once

#include <cstdint>

namespace tdsserver {

enum EncryptionByte : uint8_t { kEncryptOff = 0, kEncryptOn = 1, kEncryptNotSup = 2, kEncryptReq = 3 };

// The server's setting: no certificate, a certificate, or a certificate and
// "force encryption".
enum class ServerEncryption { None, Offered, Forced };

struct EncryptionAnswer {
  uint8_t answer = kEncryptNotSup;  // the ENCRYPTION byte of the server's PRELOGIN
  enum class Then {
    Plain,      // no TLS at all
    LoginOnly,  // TLS handshake, the LOGIN7 over TLS, the rest in the clear
    Session,    // TLS handshake, everything over TLS
    Close,      // the answer goes out, then the connection is closed
  } then = Then::Plain;
};

EncryptionAnswer negotiateEncryption(uint8_t client, ServerEncryption server);

// "off", "on", "not supported", "required" or "?".
const char* encryptionName(uint8_t value);

}  // namespace tdsserver
