/*
 * Turns down certificate store references and accepts any other value, even an empty one, without
 * opening a file.
 */
#include "config/cert_reference.h"

namespace marvok {

// Case matters: "Cert:LocalMachine\My" does not match and passes as a file name.
bool isCertStoreReference(const std::string& value) { return value.rfind("cert:", 0) == 0; }

std::string certificateReferenceProblem(const std::string& value) {
  if (isCertStoreReference(value)) {
    return "a certificate store (cert:...) exists only on Windows; on this system name a PEM file that holds the "
           "certificate and its private key";
  }
  return "";
}

}  // namespace marvok
