// The machine's WinHTTP default proxy, as `netsh winhttp set proxy` sets it
// (scheduled tasks and services read no browser settings).
#include <windows.h>
#include <winhttp.h>

#include "base/windows_text.h"
#include "oauth/system_proxy.h"
#include "oauth/winhttp_proxy.h"

namespace marvok {

namespace {

// WinHTTP's strings are freed with GlobalFree.
struct GlobalText {
  LPWSTR text = nullptr;
  ~GlobalText() {
    if (text) GlobalFree(text);
  }
};

}  // namespace

std::optional<ProxySetting> systemDefaultProxy() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) return std::nullopt;
  GlobalText proxy{info.lpszProxy}, bypass{info.lpszProxyBypass};
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.text == nullptr) return std::nullopt;
  return proxyFromWinHttp(narrow(proxy.text), bypass.text ? narrow(bypass.text) : std::string());
}

}  // namespace marvok
