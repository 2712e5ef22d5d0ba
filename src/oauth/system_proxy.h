// The proxy a token request takes when no https_proxy / all_proxy variable
// names one: on Windows the machine's WinHTTP default proxy (netsh winhttp
// set proxy), which a service account's task would otherwise never see; on
// other systems none, as the standard variables are the system's way.
#pragma once

#include <optional>
#include <string>

namespace marvok {

struct ProxySetting {
  std::string Proxy;   // host:port, as libcurl's CURLOPT_PROXY takes it
  std::string Bypass;  // hosts that go direct, comma-separated (CURLOPT_NOPROXY); may be empty
};

std::optional<ProxySetting> systemDefaultProxy();

}  // namespace marvok
