#include "oauth/token_client.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "oauth/endpoint_text.h"
#include "oauth/jwt.h"
#include "oauth/scrub.h"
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

// Every secret out of `text`, should an endpoint echo one back.
std::string scrub(const std::string& text, const std::vector<std::string>& secrets) {
  return scrubSecrets(text, secrets);
}

// A token a SASL XOAUTH2 response can carry: printable ASCII, nothing that
// would end its field (RFC 6749's VSCHAR).
bool usableToken(const std::string& token) {
  if (token.empty()) return false;
  for (unsigned char c : token) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// expires_in as the endpoint sent it, a number or a string of digits; 0
// ("not given") when it is missing or outside 1 s .. 24 h, which no real
// endpoint sends: the run never relies on it, it only logs it.
std::chrono::seconds expiresIn(const nlohmann::json& doc) {
  constexpr int64_t kMaxSeconds = 24 * 3600;
  int64_t seconds = 0;
  const auto it = doc.find("expires_in");
  if (it == doc.end()) return std::chrono::seconds(0);
  if (it->is_number_unsigned()) {
    const uint64_t v = it->get<uint64_t>();
    seconds = v <= static_cast<uint64_t>(kMaxSeconds) ? static_cast<int64_t>(v) : 0;
  } else if (it->is_number_integer()) {
    seconds = it->get<int64_t>();
  } else if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    if (text.empty() || text.size() > 6) return std::chrono::seconds(0);
    for (char c : text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::chrono::seconds(0);
    }
    seconds = std::atoll(text.c_str());
  }
  if (seconds < 1 || seconds > kMaxSeconds) return std::chrono::seconds(0);
  return std::chrono::seconds(seconds);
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
  const nlohmann::json doc = nlohmann::json::parse(reply.Body, nullptr, false);
  const bool object = !doc.is_discarded() && doc.is_object();
  auto text = [&](const char* name) {
    if (!object) return std::string();
    const auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (reply.Status == 200) {
    const std::string token = text("access_token");
    if (!usableToken(token)) {
      return permanent(where + ": the reply (HTTP 200) holds no usable access_token (missing, empty or not a text)");
    }
    return AccessToken{token, expiresIn(doc)};
  }
  TokenError e;
  // The endpoint's words reach the log, the console and --check: secrets
  // out first (a cut could leave part of one), then shown safely and cut.
  e.Code = endpointText(scrub(text("error"), req.Secrets), 64);
  e.MayPass = mayPassStatus(reply.Status);
  e.RetryAfter = reply.RetryAfter;
  std::string detail = e.Code;
  const std::string description = endpointText(scrub(firstLine(text("error_description")), req.Secrets));
  if (!description.empty()) detail += (detail.empty() ? "" : ": ") + description;
  if (detail.empty()) detail = object || reply.Body.empty() ? "no error given" : "the reply is not JSON";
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
