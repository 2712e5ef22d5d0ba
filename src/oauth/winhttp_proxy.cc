#include "oauth/winhttp_proxy.h"

#include <vector>

namespace marvok {

namespace {

std::vector<std::string> entries(std::string_view list) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : list) {
    if (c == ' ' || c == ';' || c == '\t' || c == ',') {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace

std::optional<ProxySetting> proxyFromWinHttp(std::string_view proxy, std::string_view bypass) {
  const std::vector<std::string> list = entries(proxy);
  std::string chosen;
  for (const std::string& e : list) {
    if (e.rfind("https=", 0) == 0) {
      chosen = e.substr(6);
      break;
    }
  }
  if (chosen.empty()) {
    for (const std::string& e : list) {
      const size_t eq = e.find('=');
      chosen = eq == std::string::npos ? e : e.substr(eq + 1);
      if (!chosen.empty()) break;
    }
  }
  if (chosen.empty()) return std::nullopt;

  ProxySetting s;
  s.Proxy = chosen;
  for (std::string e : entries(bypass)) {
    // "<local>" is WinHTTP's word for names without a dot; libcurl has none,
    // so it stands for this machine's own names.
    if (e == "<local>") e = "localhost,127.0.0.1,::1";
    // libcurl matches a domain and its subdomains from ".domain", not "*.domain".
    else if (e.rfind("*.", 0) == 0) e = e.substr(1);
    if (!s.Bypass.empty()) s.Bypass += ',';
    s.Bypass += e;
  }
  return s;
}

}  // namespace marvok
