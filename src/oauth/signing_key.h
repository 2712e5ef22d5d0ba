// The private key that signs token assertions (RS256), and its certificate.
// Where the key lives differs by system: a PEM file everywhere (loaded with
// OpenSSL), and on Windows also the system's certificate store, where the key
// signs in place and is never exported (signing_key_windows.cc). Callers see
// only what a key can do.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace marvok {

class SigningKey {
 public:
  virtual ~SigningKey() = default;

  // The DER of the key's certificate (its SHA-256 is the x5t#S256 header);
  // empty for a bare key, as in a service account's key file.
  virtual const std::string& certificateDer() const = 0;

  // RSASSA-PKCS1-v1_5 with SHA-256 over `data` (JWS "RS256").
  virtual Result<std::string> signRS256(std::string_view data) const = 0;
};

// The key and certificate that smtp.oauth2.certificate names: a PEM file
// holding both, or on Windows "cert:LocalMachine\My\<thumbprint>" (or
// CurrentUser). Errors name the file or reference, never key material.
Result<std::unique_ptr<SigningKey>> loadCertificateKey(const std::string& reference);

// A PEM file's certificate and RSA private key (shared by every system).
Result<std::unique_ptr<SigningKey>> loadPemCertificateKey(const std::string& path);

// A bare RSA private key given as PEM text (a service account's
// private_key); `what` names where it came from in errors.
Result<std::unique_ptr<SigningKey>> pemPrivateKey(const std::string& pem, const std::string& what);

}  // namespace marvok
