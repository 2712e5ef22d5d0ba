/*
 * Turns an OAuth2Config into one form POST to a token endpoint, and the outcome into an
 * AccessToken or a TokenError. fetchAccessToken drives it: buildRequest picks the address, signs
 * an assertion where the grant needs one and notes what must stay out of messages; httpsPostForm
 * sends the form; readReply judges the answer. The Request carries those secrets along, because
 * the texts built after sending are passed through scrub. Local problems come back as permanent
 * errors before anything is sent. One call makes one attempt, and MayPass tells the caller whether
 * another is worthwhile.
 */
#include "oauth/token_client.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "oauth/jwt.h"
#include "oauth/service_account.h"
#include "oauth/signing_key.h"

namespace marvok {

namespace {

// An endpoint's reply codes that another attempt may get past.
bool mayPassStatus(long status) { return status == 408 || status == 429 || status >= 500; }

// The first line of `text`, trimmed: Microsoft's error_description carries
// its AADSTS code on the first line and a trace and correlation ID after it.
std::string firstLine(const std::string& text) {
  // Without a line break find_first_of gives npos and substr keeps the whole text. Having CR in
  // the set means a CRLF ending leaves no stray CR behind.
  std::string line = text.substr(0, text.find_first_of("\r\n"));
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

bool isHttps(const std::string& url) {
  if (url.size() < 8) return false;
  std::string scheme = url.substr(0, 8);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "https://";
}

// The request as the endpoint takes it, and what it must never show.
struct Request {
  std::string URL;
  std::string Form;
  std::vector<std::string> Secrets;  // the client secret or the assertion
};

// For failures that repeating the request won't cure: MayPass is false, with no wait and no
// endpoint code.
TokenError permanent(std::string message) { return TokenError{std::move(message), false, {}, {}}; }

// Replaces every secret in `text`, should an endpoint echo one back.
std::string scrub(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& s : secrets) {
    // An empty string is found at every position, so replacing it would never finish; other very
    // short values could match ordinary words.
    if (s.size() < 4) continue;
    for (size_t at = text.find(s); at != std::string::npos; at = text.find(s, at)) text.replace(at, s.size(), "(secret)");
  }
  return text;
}

// Fills `req` and returns nothing on success; otherwise returns the error, always a permanent()
// one, and `req` may be half filled.
std::optional<TokenError> buildRequest(const OAuth2Config& o, const std::string& mailbox, const TokenEnv& env,
                                       Request* req) {
  switch (o.Grant) {
    case OAuth2Grant::ClientSecret:
      req->URL = o.TokenURL;
      req->Form = formEncode({{"grant_type", "client_credentials"},
                              {"client_id", o.ClientID},
                              {"scope", o.Scope},
                              {"client_secret", o.ClientSecret}});
      req->Secrets = {o.ClientSecret};
      return std::nullopt;
    case OAuth2Grant::Certificate: {
      req->URL = o.TokenURL;
      Result<std::unique_ptr<SigningKey>> key = loadCertificateKey(o.Certificate);
      // key.value() is dereferenced for signing just below, so a failed load has to leave here.
      if (!key.ok()) return permanent(key.status().message());
      Result<std::string> assertion = clientAssertion(o.TokenURL, o.ClientID, *key.value(), env.Now(), env.Random);
      if (!assertion.ok()) return permanent("client assertion: " + assertion.status().message());
      req->Form = formEncode({{"grant_type", "client_credentials"},
                              {"client_id", o.ClientID},
                              {"scope", o.Scope},
                              {"client_assertion_type", "urn:ietf:params:oauth:client-assertion-type:jwt-bearer"},
                              {"client_assertion", assertion.value()}});
      // This grant sends a signed assertion instead of a client secret, so the assertion is what
      // an endpoint could echo.
      req->Secrets = {assertion.value()};
      return std::nullopt;
    }
    case OAuth2Grant::ServiceAccount: {
      Result<ServiceAccountKey> sa = readServiceAccountKey(o.ServiceAccountKey);
      if (!sa.ok()) return permanent(sa.status().message());
      // A configured address wins over the key file's token_uri. tokenEndpoint follows the same
      // rule, so change both together.
      req->URL = o.TokenURL.empty() ? sa.value().TokenURI : o.TokenURL;
      if (!isHttps(req->URL)) {
        return permanent(fmt::format("service account key file '{}': token_uri '{}' is not an https:// address",
                                     o.ServiceAccountKey, req->URL));
      }
      Result<std::unique_ptr<SigningKey>> key =
          pemPrivateKey(sa.value().PrivateKey, "service account key file '" + o.ServiceAccountKey + "'");
      if (!key.ok()) return permanent(key.status().message());
      // The claims take req->URL, the address settled above, because o.TokenURL may be empty here.
      const ServiceAccountClaims claims{sa.value().PrivateKeyID, sa.value().ClientEmail, mailbox, o.Scope, req->URL};
      Result<std::string> assertion = serviceAccountAssertion(claims, *key.value(), env.Now());
      if (!assertion.ok()) return permanent("service account assertion: " + assertion.status().message());
      req->Form = formEncode({{"grant_type", "urn:ietf:params:oauth:grant-type:jwt-bearer"},
                              {"assertion", assertion.value()}});
      req->Secrets = {assertion.value(), sa.value().PrivateKey};
      return std::nullopt;
    }
  }
  // Reached only when o.Grant holds none of the listed values, since each case returns. With no
  // default label, compilers can warn about a grant added without a case.
  return permanent("unknown OAuth 2.0 grant");
}

TokenResult readReply(const Request& req, const HttpsReply& reply) {
  const std::string where = "token endpoint " + req.URL;
  // The false turns exceptions off: a body that isn't JSON gives a discarded value, which `object`
  // rules out.
  const nlohmann::json doc = nlohmann::json::parse(reply.Body, nullptr, false);
  const bool object = !doc.is_discarded() && doc.is_object();
  // Gives "" for a missing field, a field that isn't a string, or a body that isn't an object, so
  // callers test for emptiness alone.
  auto text = [&](const char* name) {
    if (!object) return std::string();
    const auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (reply.Status == 200) {
    const std::string token = text("access_token");
    if (token.empty()) return permanent(where + ": the reply (HTTP 200) holds no access_token");
    AccessToken t{token, std::chrono::seconds(0)};
    // Optional: 3599 and "3599" both give 3599 seconds, while a missing field or another type
    // leaves 0.
    if (object && doc.contains("expires_in")) {
      const nlohmann::json& e = doc["expires_in"];
      // Some endpoints send it as a string of digits.
      if (e.is_number_integer()) t.ExpiresIn = std::chrono::seconds(e.get<int64_t>());
      else if (e.is_string()) t.ExpiresIn = std::chrono::seconds(std::atoll(e.get<std::string>().c_str()));
    }
    return t;
  }
  TokenError e;
  e.Code = text("error");
  e.MayPass = mayPassStatus(reply.Status);
  e.RetryAfter = reply.RetryAfter;
  std::string detail = e.Code;
  const std::string description = firstLine(text("error_description"));
  if (!description.empty()) detail += (detail.empty() ? "" : ": ") + description;
  // An HTML error page ends up as "the reply is not JSON"; an empty body, or an object without
  // either field, as "no error given".
  if (detail.empty()) detail = object || reply.Body.empty() ? "no error given" : "the reply is not JSON";
  // Scrubbed after formatting, since the detail is the endpoint's own text.
  e.Message = scrub(fmt::format("{} refused the token request: HTTP {}: {}", where, reply.Status, detail), req.Secrets);
  return e;
}

}  // namespace

// For the other two grants an empty TokenURL is returned as it is, since only a service account's
// key file can name an endpoint. The file is read on each call.
std::string tokenEndpoint(const OAuth2Config& o) {
  if (!o.TokenURL.empty() || o.Grant != OAuth2Grant::ServiceAccount) return o.TokenURL;
  Result<ServiceAccountKey> sa = readServiceAccountKey(o.ServiceAccountKey);
  return sa.ok() ? sa.value().TokenURI : "";
}

TokenResult fetchAccessToken(const OAuth2Config& o, const std::string& mailbox, const TokenEnv& env) {
  Request req;
  if (std::optional<TokenError> bad = buildRequest(o, mailbox, env, &req)) {
    bad->Message = scrub(bad->Message, req.Secrets);
    return *bad;
  }
  // Set by httpsPostForm when no reply was obtained. An HTTP error status still counts as a reply
  // and is judged in readReply.
  bool mayPass = false;
  Result<HttpsReply> reply = httpsPostForm(req.URL, req.Form, env.Limits, &mayPass);
  if (!reply.ok()) {
    TokenError e;
    e.Message = scrub(fmt::format("token endpoint {}: {}", req.URL, reply.status().message()), req.Secrets);
    e.MayPass = mayPass;
    return e;
  }
  return readReply(req, reply.value());
}

}  // namespace marvok
