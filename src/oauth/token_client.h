// Getting an access token for XOAUTH2 from the configured token endpoint:
// Microsoft's client-credentials grant (client secret or certificate
// assertion) or Google's JWT-bearer grant (service account key file). A
// fresh token is fetched for each mail attempt; nothing is cached.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "base/secure_random.h"
#include "config/config.h"
#include "oauth/https_post.h"

namespace marvok {

struct AccessToken {
  std::string Value;  // secret: only ever inside the AUTH command
  std::chrono::seconds ExpiresIn{0};
};

struct TokenError {
  std::string Message;   // for the run log and --check; never a secret, an assertion or a token
  bool MayPass = false;  // worth another attempt: connection trouble, HTTP 429 or 5xx
  std::chrono::seconds RetryAfter{0};  // the endpoint's Retry-After; 0 when it gave none
  std::string Code;                    // the endpoint's "error" (invalid_client, ...); empty when none
};

// An access token or a TokenError.
class TokenResult {
 public:
  TokenResult(AccessToken token) : token_(std::move(token)) {}  // NOLINT: implicit by design
  TokenResult(TokenError error) : error_(std::move(error)) {}    // NOLINT: implicit by design
  bool ok() const { return token_.has_value(); }
  // REQUIRES: ok()
  const AccessToken& value() const { return *token_; }
  // REQUIRES: !ok()
  const TokenError& error() const { return *error_; }

 private:
  std::optional<AccessToken> token_;
  std::optional<TokenError> error_;
};

// What a token request takes from its surroundings; tests replace the clock
// and the random source.
struct TokenEnv {
  std::function<std::time_t()> Now = [] { return std::time(nullptr); };  // the assertions' times
  RandomSource Random = secureRandomBytes;                               // the assertion's jti
  HttpsLimits Limits;
};

// The token endpoint's address for `o`: the configured one, else the
// service account key file's token_uri (empty when that cannot be read).
std::string tokenEndpoint(const OAuth2Config& o);

// Requests a token for `mailbox` (smtp.smtpuser; the subject a Google
// service account acts for). REQUIRES: o.Enabled.
TokenResult fetchAccessToken(const OAuth2Config& o, const std::string& mailbox, const TokenEnv& env);

// The function the mail step calls; tests put a fake in its place.
using TokenFetcher = std::function<TokenResult(const OAuth2Config&, const std::string& mailbox)>;

}  // namespace marvok
