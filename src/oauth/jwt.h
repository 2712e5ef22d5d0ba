// Signed JSON Web Tokens (RS256) as the token endpoints take them for client
// authentication (Microsoft's client assertion) and for the JWT-bearer grant
// (Google's service account).
#pragma once

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>

#include "base/secure_random.h"
#include "base/status.h"
#include "oauth/signing_key.h"

namespace marvok {

// header.claims.signature, each part base64url; the header is
// {"alg":"RS256","typ":"JWT"} plus `headerFields`.
Result<std::string> signJwt(const nlohmann::json& headerFields, const nlohmann::json& claims, const SigningKey& key);

// The assertion of Microsoft's client-credentials grant with a certificate:
// x5t#S256 (the certificate's SHA-256), aud = the token URL, iss = sub = the
// client ID, a random jti, valid from a minute before `now` for 5 minutes.
Result<std::string> clientAssertion(const std::string& tokenURL, const std::string& clientID, const SigningKey& key,
                                    std::time_t now, const RandomSource& random);

// The assertion of Google's JWT-bearer grant: kid = the key file's key ID,
// iss = the service account's e-mail, sub = the mailbox it acts for, the
// scope, aud = the token URL, valid for one hour from `now`.
struct ServiceAccountClaims {
  std::string KeyID;
  std::string ClientEmail;
  std::string Subject;
  std::string Scope;
  std::string TokenURL;
};
Result<std::string> serviceAccountAssertion(const ServiceAccountClaims& c, const SigningKey& key, std::time_t now);

// How long each assertion is valid.
inline constexpr std::time_t kClientAssertionLifetime = 300;
inline constexpr std::time_t kServiceAccountAssertionLifetime = 3600;

}  // namespace marvok
