// Which proxy, if any, a token request goes through. The choice is made here
// rather than by libcurl from the environment, so that the program looks up
// the very host libcurl then connects to: the proxy's when there is one (the
// proxy resolves the endpoint's name), else the endpoint's own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "oauth/system_proxy.h"

namespace marvok {

struct ProxySources {
  std::function<std::string(const char*)> Env;  // an environment variable's value, "" when unset
  std::optional<ProxySetting> System;           // the system's default proxy, when it keeps one
};

// The proxy for a request to https://HOST/..., as CURLOPT_PROXY takes it, or
// "" to go direct: https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY in that
// order, else the system's proxy; a host that no_proxy (or NO_PROXY, else
// the system's bypass list) names goes direct.
std::string proxyForHost(const std::string& host, const ProxySources& sources);

// True when `host` is one that the no_proxy list `list` sends direct: "*"
// alone is every host; an entry (comma- or space-separated, a leading dot
// left out) is that name and every name below it, or that address.
bool bypassesProxy(const std::string& host, const std::string& list);

// The host and port of a proxy setting ("host:port", "http://user:pw@host:port",
// "[::1]:3128"); false when it is not an HTTP or HTTPS proxy (a SOCKS proxy
// is left to libcurl).
bool proxyHostPort(const std::string& proxy, std::string* host, int* port);

}  // namespace marvok
