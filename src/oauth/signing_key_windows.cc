// Keys in the Windows certificate store (cert:LocalMachine\My\<thumbprint>,
// cert:CurrentUser\My\<thumbprint>): the key signs in place through the
// system's key storage and never leaves it. Keys made by CNG providers (most
// certificates made today) sign through NCrypt, older CryptoAPI keys through
// an RSA-AES provider context on their container (the only CryptoAPI provider
// type that hashes with SHA-256). PEM files work as on every system.
#include <windows.h>
#include <wincrypt.h>
#include <ncrypt.h>

#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "base/os_error.h"
#include "base/windows_text.h"
#include "config/cert_reference.h"
#include "oauth/signature_check.h"
#include "oauth/signing_key.h"

namespace marvok {

namespace {

struct StoreClose {
  void operator()(HCERTSTORE s) const { CertCloseStore(s, 0); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;

struct CertFree {
  void operator()(PCCERT_CONTEXT c) const { CertFreeCertificateContext(c); }
};
using CertPtr = std::unique_ptr<const CERT_CONTEXT, CertFree>;

// A signature made by the system's key, checked against the certificate
// before anyone sees it (see oauth/signature_check.h).
template <typename Sign>
Result<std::string> checkedSignature(const std::string& reference, const std::string& der, std::string_view data,
                                     Sign sign) {
  Result<std::string> sig = sign();
  if (sig.ok() && !rs256SignatureVerifies(der, data, sig.value())) {
    return Status::Error("certificate '" + reference +
                         "': the system's key gave a signature that does not verify against the certificate");
  }
  return sig;
}

// An NCrypt key handle.
class NcryptKey {
 public:
  explicit NcryptKey(NCRYPT_KEY_HANDLE h) : h_(h) {}
  ~NcryptKey() {
    if (h_) NCryptFreeObject(h_);
  }
  NcryptKey(const NcryptKey&) = delete;
  NcryptKey& operator=(const NcryptKey&) = delete;
  NCRYPT_KEY_HANDLE get() const { return h_; }

 private:
  NCRYPT_KEY_HANDLE h_;
};

// A CryptoAPI provider context; released unless the system keeps it with the
// certificate (then `owned` is false).
class CryptProv {
 public:
  explicit CryptProv(HCRYPTPROV h, bool owned = true) : h_(h), owned_(owned) {}
  ~CryptProv() {
    if (h_ && owned_) CryptReleaseContext(h_, 0);
  }
  CryptProv(const CryptProv&) = delete;
  CryptProv& operator=(const CryptProv&) = delete;
  HCRYPTPROV get() const { return h_; }
  HCRYPTPROV release() {
    const HCRYPTPROV h = h_;
    h_ = 0;
    return h;
  }
  bool owned() const { return owned_; }

 private:
  HCRYPTPROV h_;
  bool owned_;
};

// A CryptoAPI hash object.
class CryptHash {
 public:
  CryptHash() = default;
  ~CryptHash() {
    if (h_) CryptDestroyHash(h_);
  }
  CryptHash(const CryptHash&) = delete;
  CryptHash& operator=(const CryptHash&) = delete;
  HCRYPTHASH* out() { return &h_; }
  HCRYPTHASH get() const { return h_; }

 private:
  HCRYPTHASH h_ = 0;
};

std::string lastError() { return systemErrorText(static_cast<int>(GetLastError())); }

class NcryptSigningKey : public SigningKey {
 public:
  NcryptSigningKey(std::string reference, std::string der, NCRYPT_KEY_HANDLE key)
      : reference_(std::move(reference)), der_(std::move(der)), key_(key) {}

  const std::string& certificateDer() const override { return der_; }

  Result<std::string> signRS256(std::string_view data) const override {
    return checkedSignature(reference_, der_, data, [&] { return signOnce(data); });
  }

 private:
  Result<std::string> signOnce(std::string_view data) const {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    BCRYPT_PKCS1_PADDING_INFO padding{BCRYPT_SHA256_ALGORITHM};
    DWORD size = 0;
    SECURITY_STATUS st = NCryptSignHash(key_.get(), &padding, digest, sizeof digest, nullptr, 0, &size,
                                        BCRYPT_PAD_PKCS1 | NCRYPT_SILENT_FLAG);
    std::string sig;
    if (st == ERROR_SUCCESS) {
      sig.resize(size);
      st = NCryptSignHash(key_.get(), &padding, digest, sizeof digest, reinterpret_cast<PBYTE>(sig.data()), size,
                          &size, BCRYPT_PAD_PKCS1 | NCRYPT_SILENT_FLAG);
    }
    if (st != ERROR_SUCCESS) {
      return Status::Error("certificate '" + reference_ + "': signing the token assertion failed: " +
                           systemErrorText(static_cast<int>(st)));
    }
    sig.resize(size);
    return sig;
  }

  std::string reference_;
  std::string der_;
  NcryptKey key_;
};

class CryptoApiSigningKey : public SigningKey {
 public:
  CryptoApiSigningKey(std::string reference, std::string der, CryptProv& prov, DWORD keySpec, PCCERT_CONTEXT cert)
      : reference_(std::move(reference)),
        der_(std::move(der)),
        cert_(CertDuplicateCertificateContext(cert)),
        prov_(prov.release(), prov.owned()),
        keySpec_(keySpec) {}

  const std::string& certificateDer() const override { return der_; }

  Result<std::string> signRS256(std::string_view data) const override {
    return checkedSignature(reference_, der_, data, [&] { return signOnce(data); });
  }

 private:
  Result<std::string> signOnce(std::string_view data) const {
    CryptHash hash;
    DWORD size = 0;
    std::string sig;
    bool ok = CryptCreateHash(prov_.get(), CALG_SHA_256, 0, 0, hash.out()) &&
              CryptHashData(hash.get(), reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()),
                            0) &&
              CryptSignHashW(hash.get(), keySpec_, nullptr, 0, nullptr, &size);
    if (ok) {
      sig.resize(size);
      ok = CryptSignHashW(hash.get(), keySpec_, nullptr, 0, reinterpret_cast<BYTE*>(sig.data()), &size);
    }
    if (!ok) {
      return Status::Error("certificate '" + reference_ + "': signing the token assertion failed: " + lastError());
    }
    sig.resize(size);
    // CryptoAPI gives the signature least significant byte first; RS256 wants
    // it as the big-endian number PKCS #1 defines.
    std::reverse(sig.begin(), sig.end());
    return sig;
  }

  std::string reference_;
  std::string der_;
  CertPtr cert_;  // keeps a context the system caches with the certificate alive
  CryptProv prov_;
  DWORD keySpec_;
};

// Which key of the container (AT_KEYEXCHANGE or AT_SIGNATURE) is the
// certificate's: the one whose public half the certificate holds. The key
// information may name neither kind plainly (Wine reports both bits), and a
// container may hold another key beside it; 0 when neither matches.
DWORD certificateKeySpec(HCRYPTPROV prov, PCCERT_CONTEXT cert) {
  for (DWORD spec : {static_cast<DWORD>(AT_KEYEXCHANGE), static_cast<DWORD>(AT_SIGNATURE)}) {
    DWORD size = 0;
    if (!CryptExportPublicKeyInfo(prov, spec, X509_ASN_ENCODING, nullptr, &size)) continue;
    std::vector<BYTE> buffer(size);
    auto* info = reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(buffer.data());
    if (CryptExportPublicKeyInfo(prov, spec, X509_ASN_ENCODING, info, &size) &&
        CertComparePublicKeyInfo(X509_ASN_ENCODING, &cert->pCertInfo->SubjectPublicKeyInfo, info)) {
      return spec;
    }
  }
  return 0;
}

Status notTheCertificatesKey(const std::string& reference) {
  return Status::Error("certificate '" + reference +
                       "': its key container holds no key that matches the certificate; import the certificate "
                       "again together with its private key (PFX)");
}

// The certificate's key container, reopened with the Microsoft RSA-AES
// provider: a key kept by the older RSA providers shares their container
// storage but cannot be hashed with SHA-256 through them.
Result<HCRYPTPROV> rsaAesContext(const std::string& reference, PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
    return Status::Error("certificate '" + reference + "': the certificate's key container is unknown: " +
                         lastError());
  }
  std::vector<BYTE> buffer(size);
  if (!CertGetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(), &size)) {
    return Status::Error("certificate '" + reference + "': the certificate's key container is unknown: " +
                         lastError());
  }
  const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
  HCRYPTPROV prov = 0;
  if (!CryptAcquireContextW(&prov, info->pwszContainerName, MS_ENH_RSA_AES_PROV_W, PROV_RSA_AES,
                            CRYPT_SILENT | (info->dwFlags & CRYPT_MACHINE_KEYSET))) {
    return Status::Error("certificate '" + reference + "': cannot open its private key with an RSA-AES provider: " +
                         lastError());
  }
  return prov;
}

}  // namespace

Result<std::unique_ptr<SigningKey>> loadCertificateKey(const std::string& reference) {
  if (const std::string problem = certificateReferenceProblem(reference); !problem.empty()) {
    return Status::Error("certificate '" + reference + "': " + problem);
  }
  if (!isCertStoreReference(reference)) return loadPemCertificateKey(reference);

  // certificateReferenceProblem accepted it: cert:<location>\My\<40 hex digits>.
  std::string lower = reference;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const bool machine = lower.rfind("cert:localmachine\\", 0) == 0;
  const std::string hex = lower.substr(lower.size() - 40);
  BYTE thumbprint[20];
  for (size_t i = 0; i < 20; ++i) thumbprint[i] = static_cast<BYTE>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));

  StorePtr store(CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                               (machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER) |
                                   CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG,
                               L"My"));
  if (!store) {
    return Status::Error("certificate '" + reference + "': cannot open the certificate store: " + lastError());
  }
  CRYPT_HASH_BLOB blob{sizeof thumbprint, thumbprint};
  CertPtr cert(CertFindCertificateInStore(store.get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0, CERT_FIND_HASH,
                                          &blob, nullptr));
  if (!cert) {
    return Status::Error("certificate '" + reference + "': no certificate with this thumbprint in the " +
                         (machine ? "local machine's" : "current user's") + " personal (My) store");
  }
  std::string der(reinterpret_cast<const char*>(cert->pbCertEncoded), cert->cbCertEncoded);

  HCRYPTPROV_OR_NCRYPT_KEY_HANDLE handle = 0;
  DWORD keySpec = 0;
  BOOL callerFrees = FALSE;
  if (!CryptAcquireCertificatePrivateKey(cert.get(), CRYPT_ACQUIRE_ALLOW_NCRYPT_KEY_FLAG | CRYPT_ACQUIRE_SILENT_FLAG,
                                         nullptr, &handle, &keySpec, &callerFrees)) {
    return Status::Error("certificate '" + reference +
                         "': cannot use its private key (is there one, and may this account read it?): " +
                         lastError());
  }
  if (keySpec == CERT_NCRYPT_KEY_SPEC) {
    if (!callerFrees) {
      return Status::Error("certificate '" + reference + "': the system kept its key handle to itself");
    }
    return std::unique_ptr<SigningKey>(std::make_unique<NcryptSigningKey>(reference, std::move(der), handle));
  }
  // A CryptoAPI key: its own provider signs when it knows SHA-256 (the RSA
  // and AES provider); the older RSA providers do not, and the key's
  // container is then opened anew with the RSA and AES provider.
  CryptProv acquired(static_cast<HCRYPTPROV>(handle), callerFrees != FALSE);
  {
    CryptHash probe;
    if (CryptCreateHash(acquired.get(), CALG_SHA_256, 0, 0, probe.out())) {
      keySpec = certificateKeySpec(acquired.get(), cert.get());
      if (keySpec == 0) return notTheCertificatesKey(reference);
      return std::unique_ptr<SigningKey>(
          std::make_unique<CryptoApiSigningKey>(reference, std::move(der), acquired, keySpec, cert.get()));
    }
  }
  Result<HCRYPTPROV> reopened = rsaAesContext(reference, cert.get());
  if (!reopened.ok()) return reopened.status();
  CryptProv prov(reopened.value());
  keySpec = certificateKeySpec(prov.get(), cert.get());
  if (keySpec == 0) return notTheCertificatesKey(reference);
  return std::unique_ptr<SigningKey>(
      std::make_unique<CryptoApiSigningKey>(reference, std::move(der), prov, keySpec, cert.get()));
}

}  // namespace marvok
