#include "oauth/https_post.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "base/host_lookup.h"
#include "base/tls_trust.h"
#include "oauth/percent_encoding.h"
#include "oauth/proxy_route.h"
#include "oauth/system_proxy.h"

namespace marvok {

namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Received {
  std::string body;
  std::string retryAfter;
  bool cut = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Received*>(user);
  const size_t n = size * count;
  // The chunk that would cross the limit is dropped whole; cut lets httpsPostForm tell this stop
  // from a real write error.
  if (r->body.size() + n > kMaxReplyBytes) {
    r->cut = true;
    return 0;  // ends the transfer
  }
  r->body.append(data, n);
  return n;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Received*>(user);
  const size_t n = size * count;
  // libcurl passes one header line at a time, not null-terminated and with its line end, which the
  // trimming below removes.
  std::string line(data, n);
  static constexpr std::string_view kName = "retry-after:";
  if (line.size() > kName.size()) {
    bool match = true;
    for (size_t i = 0; i < kName.size() && match; ++i)
      match = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
    if (match) {
      std::string v = line.substr(kName.size());
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.erase(0, 1);
      while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
      r->retryAfter = v;
    }
  }
  // A new status line (after a proxy's CONNECT reply) starts a new header block.
  if (line.rfind("HTTP/", 0) == 0) r->retryAfter.clear();
  return n;
}

// libcurl's own CA settings are switched off and the context gets the mail
// connection's trust instead, so both trust the same certificates.
CURLcode onSslContext(CURL*, void* sslCtx, void* user) {
  // libcurl sees only a result code, so the reason travels back through this string.
  auto* failure = static_cast<std::string*>(user);
  Status s = setUpClientTrust(static_cast<SSL_CTX*>(sslCtx));
  if (s.ok()) return CURLE_OK;
  *failure = s.message();
  return CURLE_SSL_CERTPROBLEM;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The host (without brackets) and port that `url` names; false when it
// cannot be read.
bool urlHostPort(const std::string& url, std::string* host, int* port) {
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* h = nullptr;
  char* p = nullptr;
  bool ok = curl_url_get(u.get(), CURLUPART_HOST, &h, 0) == CURLUE_OK &&
            curl_url_get(u.get(), CURLUPART_PORT, &p, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (ok) {
    *host = h;
    *port = std::atoi(p);
    if (host->size() > 1 && host->front() == '[') *host = host->substr(1, host->size() - 2);
  }
  curl_free(h);
  curl_free(p);
  return ok;
}

// libcurl reports every failed lookup as "Could not resolve host", without
// the resolver's code, so the host it will connect to (the proxy's, or the
// endpoint's) is looked up here, by the mail connection's own lookup, and
// its addresses are handed to libcurl. The certificate is still checked
// against the name in the URL.
Status resolveFor(CURL* c, const std::string& what, const std::string& host, int port, curl_slist** resolve,
                  bool* mayPass) {
  Result<std::vector<HostAddress>> found = lookupHost(host, port, mayPass);
  if (!found.ok()) return Status::Error(what + found.status().message());
  std::string entry = fmt::format("{}:{}:", host.find(':') != std::string::npos ? "[" + host + "]" : host, port);
  bool first = true;
  for (const HostAddress& a : found.value()) {
    if (a.Text.empty()) continue;
    entry += (first ? "" : ",") + (a.Text.find(':') != std::string::npos ? "[" + a.Text + "]" : a.Text);
    first = false;
  }
  if (first) return Status::Error(what + "lookup " + host + ": no address");
  *resolve = curl_slist_append(*resolve, entry.c_str());
  curl_easy_setopt(c, CURLOPT_RESOLVE, *resolve);
  return Status::OK();
}

// Failures worth another attempt: the endpoint or the way to it may be back.
bool mayPassCode(CURLcode c) {
  switch (c) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:  // mostly a connection reset during the handshake
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string formEncode(const std::initializer_list<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    if (!out.empty()) out += '&';
    out += percentEncode(name) + "=" + percentEncode(value);
  }
  return out;
}

std::chrono::seconds parseRetryAfter(const std::string& value, std::time_t now) {
  if (value.empty()) return std::chrono::seconds(0);
  bool digits = true;
  for (char c : value) digits = digits && std::isdigit(static_cast<unsigned char>(c));
  if (digits) {
    // Nine digits fit a 32-bit long; longer values are capped instead of overflowing in atol.
    if (value.size() > 9) return std::chrono::seconds(999999999);
    return std::chrono::seconds(std::atol(value.c_str()));
  }
  // curl_getdate gives -1 for text it cannot read. A date 90 seconds after now yields 90.
  const time_t at = curl_getdate(value.c_str(), nullptr);
  if (at == -1 || at <= now) return std::chrono::seconds(0);
  return std::chrono::seconds(at - now);
}

Result<HttpsReply> httpsPostForm(const std::string& url, const std::string& form, const HttpsLimits& limits,
                                 bool* mayPass) {
  *mayPass = false;
  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  if (!curl) return Status::Error("cannot start an HTTPS request (libcurl)");
  CURL* c = curl.get();
  char errorText[CURL_ERROR_SIZE] = "";
  std::string trustFailure;
  Received got;
  std::unique_ptr<curl_slist, SlistFree> headers(curl_slist_append(nullptr, "Accept: application/json"));

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.Connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.Total.count()));
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &got);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &trustFailure);
  // The route is chosen here and given to libcurl whole (an empty
  // CURLOPT_PROXY is "no proxy", whatever the environment says), so that the
  // lookup below is of the host libcurl connects to.
  std::string host;
  int port = 0;
  if (!urlHostPort(url, &host, &port)) return Status::Error("the address cannot be read as a URL");
  ProxySources sources;
  sources.Env = envValue;
  const bool envProxy = !envValue("https_proxy").empty() || !envValue("HTTPS_PROXY").empty() ||
                        !envValue("all_proxy").empty() || !envValue("ALL_PROXY").empty();
  if (!envProxy) sources.System = systemDefaultProxy();
  const std::string proxy = proxyForHost(host, sources);
  curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
  std::string proxyHost;
  int proxyPort = 0;
  const bool httpProxy = !proxy.empty() && proxyHostPort(proxy, &proxyHost, &proxyPort);
  // The proxy's setting may hold its user and password: errors name its host and port only.
  const std::string proxyName = httpProxy ? fmt::format("proxy {}:{}", proxyHost, proxyPort) : "the proxy";
  curl_slist* resolveList = nullptr;
  std::unique_ptr<curl_slist, SlistFree> resolve;
  if (proxy.empty() || httpProxy) {
    Status found = proxy.empty() ? resolveFor(c, "", host, port, &resolveList, mayPass)
                                 : resolveFor(c, proxyName + ": ", proxyHost, proxyPort, &resolveList, mayPass);
    resolve.reset(resolveList);
    if (!found.ok()) return found;
  }

  const CURLcode rc = curl_easy_perform(c);
  if (got.cut) {
    return Status::Error(fmt::format("the reply is too large (more than {} KiB)", kMaxReplyBytes / 1024));
  }
  if (rc != CURLE_OK) {
    long connectCode = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode == 407) {
      // Wrong proxy credentials stay wrong on the next attempt.
      return Status::Error(proxyName + " refused the credentials (HTTP 407 to CONNECT)");
    }
    *mayPass = mayPassCode(rc);
    std::string why = !trustFailure.empty() ? trustFailure : (errorText[0] ? errorText : curl_easy_strerror(rc));
    if (rc == CURLE_PEER_FAILED_VERIFICATION) why = "server certificate not trusted: " + why;
    if (connectCode >= 300) why += fmt::format(" ({} answered CONNECT with HTTP {})", proxyName, connectCode);
    return Status::Error(why);
  }
  HttpsReply reply;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.Status);
  reply.Body = std::move(got.body);
  reply.RetryAfter = parseRetryAfter(got.retryAfter, std::time(nullptr));
  return reply;
}

}  // namespace marvok
