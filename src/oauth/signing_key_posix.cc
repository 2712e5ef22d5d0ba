#include "config/cert_reference.h"
#include "oauth/signing_key.h"

namespace marvok {

Result<std::unique_ptr<SigningKey>> loadCertificateKey(const std::string& reference) {
  // The configuration refuses store references here already; this keeps a
  // caller that skipped it from reading "cert:..." as a file name.
  if (const std::string problem = certificateReferenceProblem(reference); !problem.empty()) {
    return Status::Error("certificate '" + reference + "': " + problem);
  }
  return loadPemCertificateKey(reference);
}

}  // namespace marvok
