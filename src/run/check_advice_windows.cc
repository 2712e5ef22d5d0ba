#include "run/check_advice.h"

namespace marvok {

// Windows decides the mail server's trust (base/tls_trust.h), so the CA goes into
// the machine's store, where the task's account sees it too. Windows also
// refuses a certificate that its CA has revoked, which no setting here mends.
const char* certificateAdvice() {
  return "The certificate is not trusted by this machine or does not name smtphost: add the issuing CA to the "
         "machine's trusted roots (certutil -addstore Root ca.cer in a command prompt run as administrator), or "
         "use the host name the certificate names. A revoked certificate must be replaced on the mail server.";
}

// An account that may only log on as a batch job cannot use runas; a
// one-off task runs the check as it does the report.
const char* workDirAdvice() {
  return "Give the account that runs the report modify access to this folder, and run the check as that "
         "account through a one-off task (see the README's Windows section).";
}

}  // namespace marvok
