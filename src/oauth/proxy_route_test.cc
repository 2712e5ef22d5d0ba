// Which proxy a token request takes: the variables in libcurl's order, the
// system's proxy only when none is set, no_proxy's names and addresses, and
// the host and port of a proxy setting.
#include "oauth/proxy_route.h"

#include <gtest/gtest.h>

#include <map>

namespace marvok {
namespace {

// Builds the sources from a plain map, so the tests do not depend on the real environment. The
// lambda holds its own copy of the map, since Env is called after this function has returned.
ProxySources sources(std::map<std::string, std::string> env, std::optional<ProxySetting> system = std::nullopt) {
  ProxySources s;
  s.Env = [env](const char* name) {
    const auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  };
  s.System = std::move(system);
  return s;
}

// Each row runs the whole choice, from the variables to the bypass list; an empty expected proxy
// means the host is reached directly.
TEST(ProxyRoute, TheFirstVariableSetWinsAndNoProxySendsHostsDirect) {
  const ProxySetting system{"sys.corp:8080", "*.intra,login.microsoftonline.com"};
  struct Case { const char* name; std::map<std::string, std::string> env; std::optional<ProxySetting> system;
                const char* host; const char* proxy; };
  // Some rows pin rules that are easy to lose. The bypass row writes the host in capitals with a
  // final dot and still has to match. With no_proxy set to "other.test" the system's bypass list
  // is replaced, not extended, so the login host goes through sys.corp:8080. The star has blanks
  // around it, and the address row gives "::1" without the brackets its entry has.
  const Case cases[] = {
      {"nothing set", {}, std::nullopt, "login.microsoftonline.com", ""},
      {"https_proxy", {{"https_proxy", "http://a:1"}, {"all_proxy", "http://b:2"}}, std::nullopt, "h.example", "http://a:1"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://c:3"}, {"ALL_PROXY", "http://d:4"}}, std::nullopt, "h.example", "http://c:3"},
      {"all_proxy", {{"all_proxy", "http://b:2"}}, std::nullopt, "h.example", "http://b:2"},
      {"ALL_PROXY", {{"ALL_PROXY", "http://d:4"}}, std::nullopt, "h.example", "http://d:4"},
      {"the system's, no variable", {}, system, "oauth2.googleapis.com", "sys.corp:8080"},
      {"the system's bypass", {}, system, "LOGIN.microsoftonline.com.", ""},
      {"a variable hides the system's", {{"https_proxy", "http://a:1"}}, system, "login.microsoftonline.com", "http://a:1"},
      {"no_proxy over the system's bypass", {{"no_proxy", "other.test"}}, system, "login.microsoftonline.com", "sys.corp:8080"},
      {"no_proxy *", {{"https_proxy", "http://a:1"}, {"no_proxy", " * "}}, std::nullopt, "h.example", ""},
      {"no_proxy a domain", {{"https_proxy", "http://a:1"}, {"no_proxy", "x.test, .example"}}, std::nullopt, "h.example", ""},
      {"no_proxy the name itself", {{"https_proxy", "http://a:1"}, {"NO_PROXY", "example"}}, std::nullopt, "example", ""},
      {"no_proxy only on a label's edge", {{"https_proxy", "http://a:1"}, {"no_proxy", "ample"}}, std::nullopt, "example", "http://a:1"},
      {"no_proxy an address", {{"https_proxy", "http://a:1"}, {"no_proxy", "127.0.0.1,[::1]"}}, std::nullopt, "::1", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxyForHost(c.host, sources(c.env, c.system)), c.proxy) << c.name;
  }
}

// Covers settings with and without scheme, login, port and brackets, then those that must be
// refused.
TEST(ProxyRoute, AProxySettingsHostAndPort) {
  struct Case { const char* setting; bool http; const char* host; int port; };
  // Without a port the scheme decides: 1080 for http, 443 for https. The last three rows fail at
  // different checks: 99999 has few enough digits but is out of range, 80a has a letter, and
  // ":3128" leaves the host empty.
  const Case cases[] = {
      {"proxy.corp:3128", true, "proxy.corp", 3128},
      {"http://user:pa:ss@proxy.corp:3128/", true, "proxy.corp", 3128},
      {"HTTP://proxy.corp", true, "proxy.corp", 1080},
      {"https://proxy.corp", true, "proxy.corp", 443},
      {"http://[2001:db8::1]:8080", true, "2001:db8::1", 8080},
      {"socks5h://proxy.corp:1080", false, "", 0},
      {"http://proxy.corp:99999", false, "", 0},
      {"http://proxy.corp:80a", false, "", 0},
      {"http://:3128", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string host;
    int port = 0;
    ASSERT_EQ(proxyHostPort(c.setting, &host, &port), c.http) << c.setting;
    // For a refused setting only the result counts; what host and port then hold is not part of
    // the test.
    if (c.http) {
      EXPECT_EQ(host, c.host) << c.setting;
      EXPECT_EQ(port, c.port) << c.setting;
    }
  }
}

}  // namespace
}  // namespace marvok
