// How the WinHTTP default proxy's two lists (`netsh winhttp set proxy
// proxy-server=... bypass-list=...`) read as libcurl's proxy and no-proxy
// settings. Kept apart from the Windows call so every system tests it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "oauth/system_proxy.h"

namespace marvok {

// `proxy` is "host:port", or per scheme "http=h:p;https=h:p" (the https entry
// serves the token request; without one, the first entry); `bypass` is a
// list separated by spaces or semicolons. Nothing when no proxy is named.
std::optional<ProxySetting> proxyFromWinHttp(std::string_view proxy, std::string_view bypass);

}  // namespace marvok
