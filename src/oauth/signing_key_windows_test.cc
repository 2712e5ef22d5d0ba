// A certificate in the current user's store whose key a CryptoAPI provider
// keeps (as PFXImportCertStore puts it without CNG flags): the signature it
// makes in place must verify with OpenSSL against the certificate. Wine keeps
// no stored NCrypt keys, so the NCrypt path is not reached here.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "oauth/signing_key.h"

namespace marvok {
namespace {

// Writes two upper-case digits per byte, high half first, so 0x3F becomes "3F". A 20-byte SHA-1
// hash thus gives the 40 digits that a store reference takes.
std::string hex(const BYTE* p, DWORD n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (DWORD i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// A fresh 2048-bit RSA key whose CRT parts all have their full length: Wine's
// CryptoAPI signs wrongly with an imported key whose parts are shorter (about
// one key in sixty), which the product reports as a signature that does not
// verify; these tests are about the store, not about that Wine fault.
EVP_PKEY* keyWineSignsWith() {
  for (;;) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    bool full = key != nullptr;
    const std::pair<const char*, int> parts[] = {
        {OSSL_PKEY_PARAM_RSA_D, 256},         {OSSL_PKEY_PARAM_RSA_FACTOR1, 128},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, 128},   {OSSL_PKEY_PARAM_RSA_EXPONENT1, 128},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, 128}, {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, 128},
    };
    for (const auto& [name, bytes] : parts) {
      BIGNUM* v = nullptr;
      full = full && EVP_PKEY_get_bn_param(key, name, &v) == 1 && BN_num_bytes(v) == bytes;
      BN_free(v);
    }
    if (full) return key;
    EVP_PKEY_free(key);
  }
}

// A fresh RSA key and self-signed certificate, imported from a PFX into
// CurrentUser\My; removed again, key container included, by the destructor.
class StoreCertificate {
 public:
  // With `withKey` false only the certificate goes into the store.
  explicit StoreCertificate(bool withKey = true) {
    EVP_PKEY* key = keyWineSignsWith();
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(GetTickCount()));
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("marvok store key test"), -1, -1, 0);
    X509_set_issuer_name(x, X509_get_subject_name(x));
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha256());
    unsigned char* der = nullptr;
    const int derLen = i2d_X509(x, &der);
    der_.assign(reinterpret_cast<char*>(der), derLen);
    OPENSSL_free(der);

    PKCS12* p12 = PKCS12_create("pfx-pass", nullptr, key, x, nullptr, 0, 0, 0, 0, 0);
    unsigned char* pfx = nullptr;
    const int pfxLen = i2d_PKCS12(p12, &pfx);
    PKCS12_free(p12);
    X509_free(x);
    EVP_PKEY_free(key);

    CRYPT_DATA_BLOB blob{static_cast<DWORD>(pfxLen), pfx};
    HCERTSTORE imported = PFXImportCertStore(&blob, L"pfx-pass", CRYPT_USER_KEYSET);
    OPENSSL_free(pfx);
    if (imported == nullptr) return;
    PCCERT_CONTEXT found = CertEnumCertificatesInStore(imported, nullptr);
    // The store is closed at once: stores write their additions out when
    // closed, and the code under test opens it anew.
    HCERTSTORE my = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My");
    if (found && my) {
      DWORD n = sizeof sha1_;
      CertGetCertificateContextProperty(found, CERT_HASH_PROP_ID, sha1_, &n);
      thumbprint_ = hex(sha1_, n);
      rememberContainer(found);
      added_ = withKey ? CertAddCertificateContextToStore(my, found, CERT_STORE_ADD_REPLACE_EXISTING, nullptr)
                       : CertAddEncodedCertificateToStore(my, X509_ASN_ENCODING, found->pbCertEncoded,
                                                          found->cbCertEncoded, CERT_STORE_ADD_REPLACE_EXISTING,
                                                          nullptr);
    }
    if (found) CertFreeCertificateContext(found);
    if (my) CertCloseStore(my, 0);
    CertCloseStore(imported, 0);
  }

  // The store entry and the key container are removed separately, because deleting a certificate
  // leaves its key in place. Either step runs even if the other has nothing to do.
  ~StoreCertificate() {
    if (added_) {
      HCERTSTORE my = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"My");
      CRYPT_HASH_BLOB blob{sizeof sha1_, sha1_};
      PCCERT_CONTEXT c = my ? CertFindCertificateInStore(my, X509_ASN_ENCODING, 0, CERT_FIND_HASH, &blob, nullptr)
                            : nullptr;
      if (c) CertDeleteCertificateFromStore(c);  // frees the context too
      if (my) CertCloseStore(my, 0);
    }
    if (!container_.empty()) {
      HCRYPTPROV gone = 0;
      // With CRYPT_DELETEKEYSET the call deletes the container instead of opening it, so `gone`
      // receives no usable handle and needs no release.
      CryptAcquireContextW(&gone, container_.c_str(), provider_.empty() ? nullptr : provider_.c_str(), provType_,
                           CRYPT_DELETEKEYSET | CRYPT_SILENT);
    }
  }

  bool ready() const { return added_; }
  const std::string& thumbprint() const { return thumbprint_; }
  const std::string& der() const { return der_; }

 private:
  // Asks for the property's size first, then for its contents. The names inside point into `buf`,
  // so they are copied into members before it goes away. If the property is missing, container_
  // stays empty and the destructor deletes no container.
  void rememberContainer(PCCERT_CONTEXT c) {
    DWORD size = 0;
    if (!CertGetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) return;
    std::vector<BYTE> buf(size);
    if (!CertGetCertificateContextProperty(c, CERT_KEY_PROV_INFO_PROP_ID, buf.data(), &size)) return;
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buf.data());
    container_ = info->pwszContainerName ? info->pwszContainerName : L"";
    provider_ = info->pwszProvName ? info->pwszProvName : L"";
    provType_ = info->dwProvType;
  }

  // The raw hash is kept beside its hex form because the search in the destructor takes bytes.
  BYTE sha1_[20] = {};
  bool added_ = false;
  std::string thumbprint_, der_;
  std::wstring container_, provider_;
  DWORD provType_ = 0;
};

// Checks the signature with the public key taken from the certificate alone, independently of the
// code that signed. OpenSSL expects the big-endian number, so a signature left in CryptoAPI's byte
// order would fail here. A certificate that cannot be parsed counts as not verified.
bool verifies(const std::string& certDer, const std::string& data, const std::string& sig) {
  // d2i_X509 moves the pointer it is given past what it has read, so it gets a separate one.
  const auto* p = reinterpret_cast<const unsigned char*>(certDer.data());
  std::unique_ptr<X509, decltype(&X509_free)> x(d2i_X509(nullptr, &p, static_cast<long>(certDer.size())), X509_free);
  if (!x) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pub(X509_get_pubkey(x.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  return pub && ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pub.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

TEST(SigningKeyWindows, AStoreKeySignsRS256InPlaceAndOpenSSLVerifiesIt) {
  StoreCertificate cert;
  ASSERT_TRUE(cert.ready()) << "could not import the test PFX into CurrentUser\\My";
  std::string reference = "cert:CurrentUser\\My\\" + cert.thumbprint();
  Result<std::unique_ptr<SigningKey>> key = loadCertificateKey(reference);
  ASSERT_TRUE(key.ok()) << key.status().message();
  // The DER must be byte for byte what OpenSSL encoded before the certificate went through the PFX
  // and the store.
  EXPECT_EQ(key.value()->certificateDer(), cert.der());

  const std::string data = "eyJhbGciOiJSUzI1NiJ9.eyJpc3MiOiJjbGllbnQifQ";
  Result<std::string> sig = key.value()->signRS256(data);
  ASSERT_TRUE(sig.ok()) << sig.status().message();
  // An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes.
  EXPECT_EQ(sig.value().size(), 256u);
  EXPECT_TRUE(verifies(cert.der(), data, sig.value()));
  EXPECT_FALSE(verifies(cert.der(), data + "x", sig.value()));  // the check can fail

  // The same key found through a lower-case reference signs as well.
  for (char& c : reference) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The first key object is still alive here, so this also has two loaded objects using the same
  // stored key.
  Result<std::unique_ptr<SigningKey>> again = loadCertificateKey(reference);
  ASSERT_TRUE(again.ok()) << again.status().message();
  Result<std::string> sig2 = again.value()->signRS256("other");
  ASSERT_TRUE(sig2.ok()) << sig2.status().message();
  EXPECT_TRUE(verifies(cert.der(), "other", sig2.value()));
}

// The cases stop at different stages of loadCertificateKey: the check of the reference's form, the
// search in the store, and the request for the private key.
TEST(SigningKeyWindows, BadReferencesFailNamingTheReferenceAndTheCause) {
  StoreCertificate keyless(/*withKey=*/false);
  ASSERT_TRUE(keyless.ready());
  // Forty zeros are a well-formed thumbprint, so these references pass the check of their digits,
  // and with the My store they get as far as the search.
  const std::string absent(40, '0');
  struct Case {
    std::string reference;
    std::string cause;
  };
  // "ABC" has the wrong length, while 39 zeros and a "G" have the right length but one character
  // that is not a hex digit.
  const Case cases[] = {
      {"cert:CurrentUser\\My\\" + absent, "no certificate with this thumbprint in the current user's personal (My)"},
      {"cert:LocalMachine\\My\\" + absent, "no certificate with this thumbprint in the local machine's personal (My)"},
      {"cert:CurrentUser\\My\\" + keyless.thumbprint(), "cannot use its private key"},
      {"cert:CurrentUser\\Root\\" + absent, "a certificate store reference reads cert:LocalMachine\\My\\<thumbprint>"},
      {"cert:CurrentUser\\My\\ABC", "must be 40 hex digits"},
      {"cert:CurrentUser\\My\\" + std::string(39, '0') + "G", "must be 40 hex digits"},
      {"cert:", "a certificate store reference reads"},
  };
  for (const Case& c : cases) {
    Result<std::unique_ptr<SigningKey>> key = loadCertificateKey(c.reference);
    // Stops the test if a reference loads after all, as there would be no error message to
    // examine.
    ASSERT_FALSE(key.ok()) << c.reference;
    const std::string& message = key.status().message();
    EXPECT_NE(message.find("certificate '" + c.reference + "': "), std::string::npos) << message;
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace marvok
