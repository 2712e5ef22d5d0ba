/*
 * Builds RS256-signed tokens for two kinds of token request. clientAssertion and
 * serviceAccountAssertion each assemble their claims and extra header fields and hand them to
 * signJwt, which encodes, joins and signs them. A missing certificate, failed random source or
 * failed signature ends the call with an error instead of a token.
 */
#include "oauth/jwt.h"

#include <openssl/sha.h>

#include "oauth/base64url.h"

namespace marvok {

namespace {

std::string sha256(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

// 16 random bytes as 32 hex digits: the endpoint refuses a jti it has seen.
Result<std::string> randomID(const RandomSource& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char bytes[16];
  if (!random || !random(bytes, sizeof bytes)) return Status::Error("secure random source failed");
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace

Result<std::string> signJwt(const nlohmann::json& headerFields, const nlohmann::json& claims, const SigningKey& key) {
  nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}};
  // A field in headerFields replaces a default of the same name.
  header.update(headerFields);
  // The signature covers this encoded text, so the same string must be signed and sent.
  const std::string signingInput = encodeBase64Url(header.dump()) + "." + encodeBase64Url(claims.dump());
  Result<std::string> sig = key.signRS256(signingInput);
  if (!sig.ok()) return sig.status();
  return signingInput + "." + encodeBase64Url(sig.value());
}

Result<std::string> clientAssertion(const std::string& tokenURL, const std::string& clientID, const SigningKey& key,
                                    std::time_t now, const RandomSource& random) {
  if (key.certificateDer().empty()) return Status::Error("the key has no certificate for x5t#S256");
  Result<std::string> jti = randomID(random);
  if (!jti.ok()) return jti.status();
  // nbf lies a minute back for an endpoint whose clock runs behind: with now 1765800000 it is
  // 1765799940, and exp is 1765800300.
  const nlohmann::json claims = {
      {"aud", tokenURL}, {"iss", clientID},   {"sub", clientID},
      {"jti", jti.value()}, {"nbf", now - 60}, {"iat", now}, {"exp", now + kClientAssertionLifetime},
  };
  return signJwt({{"x5t#S256", encodeBase64Url(sha256(key.certificateDer()))}}, claims, key);
}

Result<std::string> serviceAccountAssertion(const ServiceAccountClaims& c, const SigningKey& key, std::time_t now) {
  const nlohmann::json claims = {
      {"iss", c.ClientEmail}, {"sub", c.Subject}, {"scope", c.Scope},
      {"aud", c.TokenURL},    {"iat", now},       {"exp", now + kServiceAccountAssertionLifetime},
  };
  // An empty object, not the default null, since update in signJwt throws for anything but an
  // object.
  nlohmann::json header = nlohmann::json::object();
  if (!c.KeyID.empty()) header["kid"] = c.KeyID;
  return signJwt(header, claims, key);
}

}  // namespace marvok
