// The machine's WinHTTP default proxy, as `netsh winhttp set proxy` sets it
// (scheduled tasks and services read no browser settings).
#include <windows.h>
#include <winhttp.h>

#include "base/windows_text.h"
#include "oauth/system_proxy.h"

namespace marvok {

namespace {

// WinHTTP's strings are freed with GlobalFree.
struct GlobalText {
  LPWSTR text = nullptr;
  ~GlobalText() {
    if (text) GlobalFree(text);
  }
};

// WinHTTP separates its lists with spaces or semicolons; libcurl wants commas.
std::string commaList(const std::string& list) {
  std::string out;
  for (char c : list) out += (c == ' ' || c == ';') ? ',' : c;
  return out;
}

}  // namespace

std::optional<ProxySetting> systemDefaultProxy() {
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetDefaultProxyConfiguration(&info)) return std::nullopt;
  GlobalText proxy{info.lpszProxy}, bypass{info.lpszProxyBypass};
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.text == nullptr) return std::nullopt;
  ProxySetting s;
  // "host:port" or per scheme "http=h:p;https=h:p": the https entry wins.
  std::string all = narrow(proxy.text);
  const size_t https = all.find("https=");
  if (https != std::string::npos) {
    const size_t end = all.find_first_of("; ", https);
    all = all.substr(https + 6, end == std::string::npos ? std::string::npos : end - https - 6);
  } else if (const size_t cut = all.find_first_of("; "); cut != std::string::npos) {
    all = all.substr(0, cut);
  }
  const size_t eq = all.find('=');
  s.Proxy = eq == std::string::npos ? all : all.substr(eq + 1);
  if (bypass.text) s.Bypass = commaList(narrow(bypass.text));
  if (s.Proxy.empty()) return std::nullopt;
  return s;
}

}  // namespace marvok
