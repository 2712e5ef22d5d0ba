// PEM keys through OpenSSL: the certificate file of the client-credentials
// grant and the private key inside a service account's key file.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "oauth/signing_key.h"

namespace marvok {

namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// A key file is never asked for a passphrase: an unattended run has nobody
// to type it, so an encrypted key simply fails to load.
int noPassphrase(char*, int, int, void*) { return 0; }

// The BIO reads the string's own bytes without copying them, so `text` must outlive it; a
// temporary string must not be passed here.
BioPtr memoryBio(const std::string& text) {
  return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// Finds the first private key in the text, passing over other PEM blocks such as certificates, and
// gives null when none can be read. The error queue belongs to the thread and is emptied here, so
// a failed parse cannot show up as the error of a later OpenSSL call.
PkeyPtr readPrivateKey(const std::string& pem) {
  BioPtr bio = memoryBio(pem);
  if (!bio) return nullptr;
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr));
  ERR_clear_error();
  return key;
}

// Owns the key and the certificate's DER, which stays empty when pemPrivateKey made the object.
// Each signature gets a context of its own, so signing changes no member.
class PemKey : public SigningKey {
 public:
  PemKey(PkeyPtr key, std::string der) : key_(std::move(key)), der_(std::move(der)) {}

  const std::string& certificateDer() const override { return der_; }

  Result<std::string> signRS256(std::string_view data) const override {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t size = 0;
    // With a null output the first EVP_DigestSign only reports the room needed, 256 bytes for a
    // 2048-bit key. No padding is set because PKCS #1 v1.5, which RS256 requires, is OpenSSL's
    // default for a plain RSA key.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1) {
      ERR_clear_error();
      return Status::Error("signing the token assertion failed");
    }
    std::string sig(size, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
      ERR_clear_error();
      return Status::Error("signing the token assertion failed");
    }
    // The second call stored the length it really wrote in `size`; the string is cut to it.
    sig.resize(size);
    return sig;
  }

 private:
  PkeyPtr key_;
  std::string der_;
};

bool isRsa(EVP_PKEY* key) { return EVP_PKEY_base_id(key) == EVP_PKEY_RSA; }

}  // namespace

Result<std::unique_ptr<SigningKey>> loadPemCertificateKey(const std::string& path) {
  const std::string what = "certificate file '" + path + "'";
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error(what + ": cannot be opened: " + std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  const std::string pem = text.str();

  PkeyPtr key = readPrivateKey(pem);
  if (!key) {
    return Status::Error(what +
                         ": holds no private key that can be read without a passphrase (it needs the "
                         "certificate and its unencrypted private key, both in PEM)");
  }
  if (!isRsa(key.get())) return Status::Error(what + ": the private key is not an RSA key (RS256 needs one)");

  // The certificate is the one that belongs to the key, wherever it stands in
  // the file (a chain may follow or precede it).
  BioPtr bio = memoryBio(pem);
  X509Ptr match;
  // Each read continues where the last one stopped and skips blocks that are not certificates.
  // With an issuer, the key and then the key's own certificate in the file, the first pass rejects
  // the issuer and the second finds the match. A null result, at the end of the text or at a
  // damaged certificate, ends the search.
  while (bio) {
    X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, noPassphrase, nullptr));
    if (!cert) break;
    if (X509_check_private_key(cert.get(), key.get()) == 1) {
      match = std::move(cert);
      break;
    }
  }
  // Both the read that ends the loop and each mismatched certificate leave entries in the error
  // queue.
  ERR_clear_error();
  if (!match) return Status::Error(what + ": holds no certificate that belongs to its private key");
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself; it is copied into a string and
  // then released with OPENSSL_free.
  const int len = i2d_X509(match.get(), &der);
  if (len <= 0) {
    ERR_clear_error();
    return Status::Error(what + ": the certificate cannot be encoded");
  }
  std::string derText(reinterpret_cast<char*>(der), static_cast<size_t>(len));
  OPENSSL_free(der);
  return std::unique_ptr<SigningKey>(new PemKey(std::move(key), std::move(derText)));
}

Result<std::unique_ptr<SigningKey>> pemPrivateKey(const std::string& pem, const std::string& what) {
  PkeyPtr key = readPrivateKey(pem);
  if (!key) return Status::Error(what + ": the private key cannot be read (not an unencrypted PEM key)");
  if (!isRsa(key.get())) return Status::Error(what + ": the private key is not an RSA key (RS256 needs one)");
  return std::unique_ptr<SigningKey>(new PemKey(std::move(key), ""));
}

}  // namespace marvok
