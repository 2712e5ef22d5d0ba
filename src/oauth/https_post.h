// One HTTPS POST of a form through libcurl, for the token request. The
// server certificate is trusted exactly as the mail connection trusts its
// server (base/tls_trust.h); proxies come from https_proxy / no_proxy and,
// where the system keeps one, its default proxy (system_proxy.h).
#pragma once

#include <chrono>
#include <string>

#include "base/status.h"

namespace marvok {

struct HttpsLimits {
  std::chrono::milliseconds Connect{std::chrono::seconds(30)};  // TCP, proxy and TLS set-up
  std::chrono::milliseconds Total{std::chrono::seconds(60)};    // the whole request and its reply
};

struct HttpsReply {
  long Status = 0;                     // the HTTP status code
  std::string Body;                    // at most kMaxReplyBytes
  std::chrono::seconds RetryAfter{0};  // the Retry-After header as a wait; 0 when absent
};

// A reply larger than this is an error ("too large"): a token reply is a few
// kilobytes.
inline constexpr size_t kMaxReplyBytes = 1 << 20;

// POSTs `form` (application/x-www-form-urlencoded) to `url`, which must be
// https. An error says whether it may pass (*mayPass: the connection was
// refused, reset or timed out, or the name server did not answer in time);
// refused certificates, host names that do not exist, a proxy that refuses
// the credentials (407) and bad addresses do not. The error text never holds
// `form`, nor a proxy's user and password.
Result<HttpsReply> httpsPostForm(const std::string& url, const std::string& form, const HttpsLimits& limits,
                                 bool* mayPass);

// "a=b&c=d" with each name and value percent-encoded.
std::string formEncode(const std::initializer_list<std::pair<std::string, std::string>>& fields);

// A Retry-After value (delta-seconds or an HTTP date) as a wait from `now`;
// 0 when it cannot be read or lies in the past.
std::chrono::seconds parseRetryAfter(const std::string& value, std::time_t now);

}  // namespace marvok
