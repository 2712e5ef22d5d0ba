/*
 * Verifies with the public key taken from the parsed certificate; a parse, allocation or OpenSSL
 * failure returns the same false as a mismatch.
 */
#include "oauth/signature_check.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace marvok {

bool rs256SignatureVerifies(std::string_view certificateDer, std::string_view data, std::string_view signature) {
  // d2i_X509 advances the pointer it is given, hence this local one.
  const auto* in = reinterpret_cast<const unsigned char*>(certificateDer.data());
  std::unique_ptr<X509, decltype(&X509_free)> cert(d2i_X509(nullptr, &in, static_cast<long>(certificateDer.size())),
                                                   X509_free);
  if (!cert) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(cert.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!key || !ctx) return false;
  // With no padding set, an RSA key uses PKCS #1 v1.5. Compare with 1, since errors can be
  // negative and would pass as true.
  return EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace marvok
