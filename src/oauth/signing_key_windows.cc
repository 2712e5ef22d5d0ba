#include "config/cert_reference.h"
#include "oauth/signing_key.h"

namespace marvok {

// Keys in the Windows certificate store (cert:LocalMachine\My\<thumbprint>)
// sign through NCrypt for CNG keys and CryptoAPI otherwise; that code is
// not written yet, so such a reference fails with a clear error instead of
// being read as a file name. PEM files work as on every system.
Result<std::unique_ptr<SigningKey>> loadCertificateKey(const std::string& reference) {
  if (const std::string problem = certificateReferenceProblem(reference); !problem.empty()) {
    return Status::Error("certificate '" + reference + "': " + problem);
  }
  if (isCertStoreReference(reference)) {
    return Status::Error("certificate '" + reference +
                         "': keys in the Windows certificate store are not supported by this build yet; export "
                         "the certificate with its key to a PEM file readable only by the task's account");
  }
  return loadPemCertificateKey(reference);
}

}  // namespace marvok
