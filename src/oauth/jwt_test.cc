// The assertions are checked the way a token endpoint checks them: the
// parts decoded, the claims read and the signature verified with OpenSSL
// against the certificate's public key, the thumbprint computed from the
// certificate file itself.
#include "oauth/jwt.h"
#include "oauth/signature_check.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

#include "mail/base64.h"
#include "oauth/base64url.h"
#include "oauth/signing_key.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

using nlohmann::json;

// The signature is checked against signingInput, the text still in its encoded form, because
// serialising the decoded JSON again could give other bytes than those that were signed.
struct Parts {
  json header, claims;
  std::string signingInput, signature;
};

// Cuts at the first and the last dot: for "aa.bb.cc" a is 2 and b is 5, so the claims are the two
// characters from index 3 and the signing input is "aa.bb". A part that does not decode is read as
// JSON null, since json::parse would throw on an empty string.
Parts split(const std::string& jwt) {
  const size_t a = jwt.find('.'), b = jwt.rfind('.');
  // Equal positions mean a single dot, or none at all when both are npos.
  EXPECT_NE(a, b) << jwt;
  Parts p;
  p.header = json::parse(decodeBase64Any(jwt.substr(0, a)).value_or("null"));
  p.claims = json::parse(decodeBase64Any(jwt.substr(a + 1, b - a - 1)).value_or("null"));
  // The signed text is the encoded header and claims with the dot between them, without the dot
  // before the signature.
  p.signingInput = jwt.substr(0, b);
  p.signature = decodeBase64Any(jwt.substr(b + 1)).value_or("");
  // base64url without padding: no '+', '/' or '='.
  EXPECT_EQ(jwt.find_first_of("+/="), std::string::npos) << jwt;
  return p;
}

// These deleters let a unique_ptr give each OpenSSL object back to its own free function, also on
// an early return such as the one in verifies().
struct X509Free { void operator()(X509* x) const { X509_free(x); } };
struct PkeyFree { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct MdFree { void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); } };

// The caller owns the certificate. Null means either that the file did not open or that no
// certificate could be read from it, so tests assert on the pointer before they use it.
std::unique_ptr<X509, X509Free> readCert(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return nullptr;
  X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  return std::unique_ptr<X509, X509Free>(x);
}

// No padding is set, so OpenSSL's default for RSA keys applies, PKCS#1 v1.5, which is the one
// RS256 calls for.
bool verifies(const Parts& p, EVP_PKEY* pub) {
  std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub) != 1) return false;
  // Only 1 means a match. A mismatch gives 0 and other errors can give a negative value, which a
  // plain truth test would take for success.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(p.signature.data()), p.signature.size(),
                          reinterpret_cast<const unsigned char*>(p.signingInput.data()), p.signingInput.size()) == 1;
}

// A certificate and its key in one PEM file, as an administrator exports them.
class KeyFiles : public ::testing::Test {
 protected:
  // Runs before each test of the fixture, so each has a fresh self-signed pair. -nodes leaves the
  // key unencrypted, and a failed ASSERT here keeps the test body from running.
  void SetUp() override {
    auto r = testing::runProcess({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=jwt test",
                                  "-days", "2", "-keyout", dir.file("key.pem"), "-out", dir.file("cert.pem")},
                                 {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The halves also stay in files of their own: tests take the public key from cert.pem and use
    // key.pem as a key without a certificate.
    dir.write("both.pem", dir.read("cert.pem") + dir.read("key.pem"));
  }
  testing::TempDir dir;
};

// Follows one assertion from the combined PEM file to a verified signature, then shows that a
// changed token, a repeated call and a failing random source each give the result they should.
TEST_F(KeyFiles, ClientAssertionCarriesTheClaimsAndVerifiesWithTheCertificate) {
  Result<std::unique_ptr<SigningKey>> key = loadCertificateKey(dir.file("both.pem"));
  ASSERT_TRUE(key.ok()) << key.status().ToString();
  // A fixed time keeps the expected iat, nbf and exp independent of the clock.
  const std::time_t now = 1765800000;
  unsigned char fill = 0;
  // Hands out 00, 01, 02 and so on, which makes the jti predictable. The counter is captured by
  // reference, so it goes on from call to call and the second assertion below gets other bytes
  // than the first.
  const RandomSource counting = [&](unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) b[i] = fill++;
    return true;
  };
  const std::string url = "https://login.example/tenant/oauth2/v2.0/token";
  Result<std::string> jwt = clientAssertion(url, "app-id-1", *key.value(), now, counting);
  ASSERT_TRUE(jwt.ok()) << jwt.status().ToString();
  const Parts p = split(jwt.value());

  auto cert = readCert(dir.file("cert.pem"));
  ASSERT_TRUE(cert);
  unsigned char digest[32];
  unsigned len = 0;
  ASSERT_EQ(X509_digest(cert.get(), EVP_sha256(), digest, &len), 1);
  EXPECT_EQ(p.header["alg"], "RS256");
  EXPECT_EQ(p.header["typ"], "JWT");
  // The header field holds the raw 32 digest bytes in base64url, not their hex form.
  EXPECT_EQ(p.header["x5t#S256"], encodeBase64Url(std::string(reinterpret_cast<char*>(digest), len)));
  EXPECT_FALSE(p.header.contains("kid"));

  EXPECT_EQ(p.claims["aud"], url);
  EXPECT_EQ(p.claims["iss"], "app-id-1");
  EXPECT_EQ(p.claims["sub"], "app-id-1");
  // Sixteen random bytes, 0 to 15, written as 32 lower-case hex digits.
  EXPECT_EQ(p.claims["jti"], "000102030405060708090a0b0c0d0e0f");
  // The start and the end of validity are checked as bounds, so the exact margins can change
  // without breaking the test; iat must equal the given time.
  EXPECT_LE(p.claims["nbf"].get<int64_t>(), now);
  EXPECT_EQ(p.claims["iat"].get<int64_t>(), now);
  EXPECT_GT(p.claims["exp"].get<int64_t>(), now);
  EXPECT_LE(p.claims["exp"].get<int64_t>(), now + 600);

  // The pointer still belongs to the certificate, so it is not freed here and cert has to outlive
  // it.
  EVP_PKEY* pub = X509_get0_pubkey(cert.get());
  EXPECT_TRUE(verifies(p, pub));
  Parts forged = p;
  // Flips the lowest bit of the last but one character of the encoded claims. The signature stays
  // as it was, so verification has to fail on the text alone.
  forged.signingInput[forged.signingInput.size() - 2] ^= 1;
  EXPECT_FALSE(verifies(forged, pub));

  // Each assertion gets its own jti.
  Result<std::string> second = clientAssertion(url, "app-id-1", *key.value(), now, counting);
  ASSERT_TRUE(second.ok());
  EXPECT_NE(split(second.value()).claims["jti"], p.claims["jti"]);
  // No secure random bytes, no assertion.
  EXPECT_FALSE(clientAssertion(url, "a", *key.value(), now, [](unsigned char*, size_t) { return false; }).ok());
}

// The key comes from PEM text and has no certificate, so the header names it by kid instead of a
// thumbprint.
TEST_F(KeyFiles, ServiceAccountAssertionNamesTheKeyAndTheMailbox) {
  Result<std::unique_ptr<SigningKey>> key = pemPrivateKey(dir.read("key.pem"), "key file");
  ASSERT_TRUE(key.ok()) << key.status().ToString();
  const std::time_t now = 1765800000;
  // The values go by the order of the struct's fields. All five are strings, so two swapped ones
  // would still compile.
  const ServiceAccountClaims c{"0123abcd", "svc@proj.iam.gserviceaccount.com", "reports@example.test",
                               "https://mail.google.com/", "https://oauth2.example/token"};
  Result<std::string> jwt = serviceAccountAssertion(c, *key.value(), now);
  ASSERT_TRUE(jwt.ok()) << jwt.status().ToString();
  const Parts p = split(jwt.value());
  EXPECT_EQ(p.header["kid"], "0123abcd");
  EXPECT_FALSE(p.header.contains("x5t#S256"));
  EXPECT_EQ(p.claims["iss"], c.ClientEmail);
  EXPECT_EQ(p.claims["sub"], c.Subject);
  EXPECT_EQ(p.claims["scope"], c.Scope);
  EXPECT_EQ(p.claims["aud"], c.TokenURL);
  EXPECT_EQ(p.claims["iat"].get<int64_t>(), now);
  EXPECT_GT(p.claims["exp"].get<int64_t>(), now);
  EXPECT_LE(p.claims["exp"].get<int64_t>() - now, 3600);
  auto cert = readCert(dir.file("cert.pem"));
  ASSERT_TRUE(cert);
  // SetUp made cert.pem from key.pem, so its public key fits signatures made with the bare key.
  EXPECT_TRUE(verifies(p, X509_get0_pubkey(cert.get())));
  // A bare key has no certificate for a client assertion.
  EXPECT_FALSE(clientAssertion("https://x", "a", *key.value(), now, secureRandomBytes).ok());
}

// Key files an administrator may get wrong; the error names the file and
// never shows key material.
TEST_F(KeyFiles, UnusableKeyFilesAreRefusedNamingTheFile) {
  // ASSERT_EQ returns only from the lambda, so after a failed command the test records the failure
  // and goes on.
  auto run = [&](std::vector<std::string> argv) {
    auto r = testing::runProcess(argv, {});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  };
  run({"/usr/bin/openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-aes256", "-pass",
       "pass:pw", "-out", dir.file("enc.pem")});
  run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=ec",
       "-keyout", dir.file("eckey.pem"), "-out", dir.file("eccert.pem")});
  // A second RSA key, unrelated to the one in cert.pem, for the mismatch case.
  run({"/usr/bin/openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", dir.file("other.pem")});
  // The combined files keep the layout of both.pem, certificate first, so that what differs is the
  // kind of key and not the order.
  dir.write("encrypted.pem", dir.read("cert.pem") + dir.read("enc.pem"));
  dir.write("ec.pem", dir.read("eccert.pem") + dir.read("eckey.pem"));
  dir.write("mismatch.pem", dir.read("cert.pem") + dir.read("other.pem"));
  struct Case { std::string file, want; };
  // missing.pem is never written; cert.pem and key.pem are the single halves from SetUp.
  const Case cases[] = {
      {"missing.pem", "cannot be opened"},
      {"cert.pem", "holds no private key that can be read without a passphrase"},
      {"encrypted.pem", "holds no private key that can be read without a passphrase"},
      {"key.pem", "holds no certificate that belongs to its private key"},
      {"mismatch.pem", "holds no certificate that belongs to its private key"},
      {"ec.pem", "is not an RSA key"},
  };
  for (const auto& c : cases) {
    Result<std::unique_ptr<SigningKey>> key = loadCertificateKey(dir.file(c.file));
    ASSERT_FALSE(key.ok()) << c.file;
    const std::string& msg = key.status().message();
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(msg.rfind("certificate file '" + dir.file(c.file) + "'", 0), 0u) << msg;
    EXPECT_NE(msg.find(c.want), std::string::npos) << c.file << ": " << msg;
    // These words stand in the BEGIN line of a PEM key, so finding them would mean that text of
    // the file got into the message.
    EXPECT_EQ(msg.find("PRIVATE KEY"), std::string::npos) << msg;
  }
#ifndef _WIN32
  // Elsewhere than on Windows a "cert:" name has to give an error of its own.
  Result<std::unique_ptr<SigningKey>> store = loadCertificateKey("cert:LocalMachine\\My\\" + std::string(40, 'a'));
  ASSERT_FALSE(store.ok());
  EXPECT_NE(store.status().message().find("exists only on Windows"), std::string::npos);
#endif
}

// The check a signature made by the system's key goes through: the key's
// own signature verifies; an all-zero one, one with a byte changed, one over
// other data and one against no certificate do not.
TEST_F(KeyFiles, SignatureCheckTakesOnlyTheCertificatesOwnSignature) {
  Result<std::unique_ptr<SigningKey>> key = loadCertificateKey(dir.file("both.pem"));
  ASSERT_TRUE(key.ok()) << key.status().ToString();
  const std::string der = key.value()->certificateDer();
  const std::string data = "header.claims";
  Result<std::string> sig = key.value()->signRS256(data);
  ASSERT_TRUE(sig.ok()) << sig.status().ToString();
  EXPECT_TRUE(rs256SignatureVerifies(der, data, sig.value()));
  // The zeros have the length of the real signature, so the refusal cannot come from the length
  // alone.
  EXPECT_FALSE(rs256SignatureVerifies(der, data, std::string(sig.value().size(), '\0')));
  std::string changed = sig.value();
  // One flipped bit in the middle byte; a 2048-bit key signs with 256 bytes, so that is index 128.
  changed[changed.size() / 2] ^= 0x01;
  EXPECT_FALSE(rs256SignatureVerifies(der, data, changed));
  EXPECT_FALSE(rs256SignatureVerifies(der, "header.claimz", sig.value()));
  EXPECT_FALSE(rs256SignatureVerifies("not a certificate", data, sig.value()));
}

// The one decoder has to take both alphabets, with padding and without.
TEST(Base64, BothAlphabetsRoundTripAndGarbageIsRefused) {
  const std::string all = [] {
    std::string s;
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  // Lengths 0 to 4 cover each remainder modulo 3, and so each padding case; 256 brings in every
  // byte value, NUL included.
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
    const std::string data = all.substr(0, n);
    EXPECT_EQ(decodeBase64Any(encodeBase64Url(data)), data) << n;
    EXPECT_EQ(decodeBase64Any(encodeBase64(data)), data) << n;
  }
  // The bits of fb ff split into 62, 63 and 60: the first two are the values on which the
  // alphabets differ, the third is '8' in both.
  EXPECT_EQ(encodeBase64("\xfb\xff"), "+/8=");
  EXPECT_EQ(encodeBase64Url("\xfb\xff"), "-_8");
  EXPECT_FALSE(decodeBase64Any("ab!d").has_value());
  // Five characters leave one over after a group of four, and its 6 bits cannot make a byte.
  EXPECT_FALSE(decodeBase64Any("abcde").has_value());
}

}  // namespace
}  // namespace marvok
