// The WinHTTP default proxy's lists as libcurl takes them.
#include "oauth/winhttp_proxy.h"

#include <gtest/gtest.h>

namespace marvok {
namespace {

TEST(WinHttpProxy, ListsReadAsLibcurlSettings) {
  struct Case {
    const char* proxy;
    const char* bypass;
    const char* wantProxy;  // nullptr: no proxy
    const char* wantBypass;
  };
  // In "http=web:80;https=secure:8443" the https entry wins wherever it stands, and cutting its
  // 6-character prefix leaves "secure:8443". "https=" alone is empty after the cut in both passes,
  // so no proxy results.
  const Case cases[] = {
      {"proxy.corp:8080", "", "proxy.corp:8080", ""},
      {"http=web:80;https=secure:8443", "", "secure:8443", ""},
      {"https=secure:8443 http=web:80", "", "secure:8443", ""},
      {"http=web:80;ftp=f:21", "", "web:80", ""},  // no https entry: the first one
      {"proxy:3128", "<local>;*.corp.example host.example", "proxy:3128",
       "localhost,127.0.0.1,::1,.corp.example,host.example"},
      {"proxy:3128", "  ;; ", "proxy:3128", ""},
      {"", "<local>", nullptr, ""},
      {" ; ", "", nullptr, ""},
      {"https=", "", nullptr, ""},
  };
  for (const Case& c : cases) {
    const std::optional<ProxySetting> got = proxyFromWinHttp(c.proxy, c.bypass);
    // wantBypass is ignored for these cases, as there is no setting to compare.
    if (c.wantProxy == nullptr) {
      EXPECT_FALSE(got.has_value()) << c.proxy;
      continue;
    }
    // ASSERT rather than EXPECT, because dereferencing an empty optional below would be undefined.
    ASSERT_TRUE(got.has_value()) << c.proxy;
    EXPECT_EQ(got->Proxy, c.wantProxy) << c.proxy;
    EXPECT_EQ(got->Bypass, c.wantBypass) << c.bypass;
  }
}

}  // namespace
}  // namespace marvok
