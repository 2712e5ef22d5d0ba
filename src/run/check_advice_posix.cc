/*
 * Returns fixed advice for machines that manage trusted certificates with update-ca-certificates
 * and switch accounts with sudo; the texts are string literals, so callers never free them.
 */
#include "run/check_advice.h"

namespace marvok {

const char* certificateAdvice() {
  return "The certificate is not trusted by this machine or does not name smtphost: install the issuing CA "
         "under /usr/local/share/ca-certificates/ and run update-ca-certificates, or use the host name the "
         "certificate names.";
}

const char* workDirAdvice() {
  return "Give the account that runs the report write access to this directory and its "
         "marvok-log.txt, and run the check as that account (sudo -u marvok marvok-report --check).";
}

}  // namespace marvok
