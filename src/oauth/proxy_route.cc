/*
 * Decides whether a request goes through a proxy and splits a proxy setting into host and port.
 * proxyForHost picks the setting from the environment or the system, then lets bypassesProxy drop
 * it for an excluded host; a setting it returns is in a form proxyHostPort can take apart. The
 * functions keep no state, and variables are read only through ProxySources, so a caller can
 * supply its own.
 */
#include "oauth/proxy_route.h"

#include <cctype>
#include <cstdlib>

namespace marvok {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A variable set to the empty string counts as unset, and the next name is tried.
std::string firstSet(const ProxySources& sources, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    std::string v = sources.Env(name);
    if (!v.empty()) return v;
  }
  return "";
}

}  // namespace

bool bypassesProxy(const std::string& hostIn, const std::string& list) {
  std::string host = lower(hostIn);
  // Host and entries are brought to the same form, so "[::1]" equals "::1" and "Example." equals
  // "example".
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (!host.empty() && host.back() == '.') host.pop_back();
  size_t start = list.find_first_not_of(" \t");
  // The star counts only when it is the whole list, blanks aside.
  if (start != std::string::npos && list.substr(start, list.find_last_not_of(" \t") + 1 - start) == "*") return true;
  std::string entry;
  auto matches = [&](std::string e) {
    e = lower(e);
    if (e.size() > 1 && e.front() == '[' && e.back() == ']') e = e.substr(1, e.size() - 2);
    while (!e.empty() && e.front() == '.') e.erase(0, 1);
    if (!e.empty() && e.back() == '.') e.pop_back();
    // Neighbouring separators, as in "x.test, .example", give empty entries, which must match
    // nothing.
    if (e.empty()) return false;
    if (host == e) return true;
    // The dot keeps the match on a label's edge: "example" covers "h.example", but "ample" does
    // not cover "example".
    return host.size() > e.size() && host.compare(host.size() - e.size(), e.size(), e) == 0 &&
           host[host.size() - e.size() - 1] == '.';
  };
  // Goes one step past the end and reads a comma there, so the last entry is tested too.
  for (size_t i = 0; i <= list.size(); ++i) {
    const char c = i < list.size() ? list[i] : ',';
    if (c == ',' || c == ' ' || c == '\t') {
      if (matches(entry)) return true;
      entry.clear();
    } else {
      entry += c;
    }
  }
  return false;
}

std::string proxyForHost(const std::string& host, const ProxySources& sources) {
  std::string proxy = firstSet(sources, {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"});
  std::string noProxy = firstSet(sources, {"no_proxy", "NO_PROXY"});
  // The system's bypass list comes in only with the system's proxy, and only when no_proxy is
  // empty.
  if (proxy.empty() && sources.System) {
    proxy = sources.System->Proxy;
    if (noProxy.empty()) noProxy = sources.System->Bypass;
  }
  if (proxy.empty() || bypassesProxy(host, noProxy)) return "";
  return proxy;
}

bool proxyHostPort(const std::string& proxy, std::string* host, int* port) {
  std::string rest = proxy;
  int defaultPort = 1080;  // libcurl's for a proxy without a port
  const size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    const std::string name = lower(rest.substr(0, scheme));
    if (name == "https") defaultPort = 443;
    else if (name != "http") return false;
    rest = rest.substr(scheme + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  // The login goes before the port is looked for; otherwise the first colon in "user:pw@host:3128"
  // would end the host at "user".
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  std::string portText;
  // An IPv6 address has colons itself, so its port is looked for only after the bracket.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return false;
    *host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') portText = rest.substr(close + 2);
  } else {
    const size_t colon = rest.find(':');
    *host = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (host->empty()) return false;
  *port = defaultPort;
  if (!portText.empty()) {
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    }
    // At most five digits keep atoi within int; 99999 still gets this far and fails the range
    // check.
    if (portText.size() > 5) return false;
    *port = std::atoi(portText.c_str());
    if (*port < 1 || *port > 65535) return false;
  }
  return true;
}

}  // namespace marvok
