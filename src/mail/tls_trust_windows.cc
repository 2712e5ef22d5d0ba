// Windows keeps its trusted roots in certificate stores, not in files that
// OpenSSL could read; each certificate of the "ROOT" system store (the local
// machine's and the user's, as Windows merges them) is copied into the
// context's OpenSSL store.
#include <windows.h>
#include <wincrypt.h>

#include <openssl/x509.h>

#include <fmt/format.h>

#include "base/os_error.h"
#include "mail/tls_trust.h"

namespace marvok {

Status addSystemTrustedRoots(SSL_CTX* ctx) {
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    return Status::Error(fmt::format("cannot open the Windows ROOT certificate store: {}",
                                     systemErrorText(static_cast<int>(GetLastError()))));
  }
  X509_STORE* trusted = SSL_CTX_get_cert_store(ctx);
  const CERT_CONTEXT* cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    const unsigned char* der = cert->pbCertEncoded;
    X509* x = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x == nullptr) continue;  // a certificate OpenSSL cannot read cannot be a trust anchor for it
    X509_STORE_add_cert(trusted, x);  // a duplicate of a file certificate is fine
    X509_free(x);
  }
  CertCloseStore(store, 0);
  return Status::OK();
}

}  // namespace marvok
