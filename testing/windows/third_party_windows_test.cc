// The Windows builds of libcurl and nlohmann-json that scripts/build-windows
// makes from Debian's sources: libcurl must speak HTTPS through OpenSSL (the
// token request hands curl's SSL_CTX to the mail connection's trust set-up,
// which Schannel has none of), offer no other protocol, and carry no CA file
// or folder of the build machine that a Windows path could be planted at.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace marvok {
namespace {

struct EasyHandle {
  CURL* h = curl_easy_init();
  ~EasyHandle() { curl_easy_cleanup(h); }
};

CURLcode noChange(CURL*, void*, void*) { return CURLE_OK; }

TEST(ThirdPartyWindows, LibcurlIsHttpsOverOpenSslOnlyWithNoBuiltInCaPath) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_EQ(std::string(info->ssl_version).rfind("OpenSSL/3.", 0), 0u) << info->ssl_version;
  EXPECT_NE(info->features & CURL_VERSION_SSL, 0);
  std::set<std::string> protocols;
  for (const char* const* p = info->protocols; *p != nullptr; ++p) protocols.insert(*p);
  EXPECT_EQ(protocols, (std::set<std::string>{"http", "https"}));

  EasyHandle easy;
  ASSERT_NE(easy.h, nullptr);
  // Schannel and the other back-ends answer CURLE_NOT_BUILT_IN here.
  EXPECT_EQ(curl_easy_setopt(easy.h, CURLOPT_SSL_CTX_FUNCTION, noChange), CURLE_OK);
  char* caFile = nullptr;
  char* caPath = nullptr;
  ASSERT_EQ(curl_easy_getinfo(easy.h, CURLINFO_CAINFO, &caFile), CURLE_OK);
  ASSERT_EQ(curl_easy_getinfo(easy.h, CURLINFO_CAPATH, &caPath), CURLE_OK);
  EXPECT_EQ(caFile, nullptr) << caFile;
  EXPECT_EQ(caPath, nullptr) << caPath;
}

TEST(ThirdPartyWindows, NlohmannJsonReadsATokenReply) {
  const auto reply = nlohmann::json::parse(R"({"token_type":"Bearer","expires_in":3599,"access_token":"a\u00e9"})");
  EXPECT_EQ(reply.at("access_token").get<std::string>(), "a\xC3\xA9");
  EXPECT_EQ(reply.at("expires_in").get<int>(), 3599);
}

}  // namespace
}  // namespace marvok
