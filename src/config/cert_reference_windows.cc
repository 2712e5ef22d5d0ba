#include <cctype>

#include "config/cert_reference.h"

namespace marvok {

bool isCertStoreReference(const std::string& value) { return value.rfind("cert:", 0) == 0; }

// cert:LocalMachine\My\<thumbprint> or cert:CurrentUser\My\<thumbprint>, the
// thumbprint as the 40 hex digits of the certificate's SHA-1 (PowerShell's
// Cert: drive spells it so); store names match without regard to case.
std::string certificateReferenceProblem(const std::string& value) {
  if (!isCertStoreReference(value)) return "";
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string v = lower(value);
  std::string thumbprint;
  for (const char* prefix : {"cert:localmachine\\my\\", "cert:currentuser\\my\\"}) {
    const std::string p = prefix;
    if (v.rfind(p, 0) == 0) thumbprint = v.substr(p.size());
  }
  if (thumbprint.empty()) {
    return "a certificate store reference reads cert:LocalMachine\\My\\<thumbprint> or "
           "cert:CurrentUser\\My\\<thumbprint>";
  }
  if (thumbprint.size() != 40) return "the thumbprint after My\\ must be 40 hex digits";
  for (char c : thumbprint) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return "the thumbprint after My\\ must be 40 hex digits";
  }
  return "";
}

}  // namespace marvok
