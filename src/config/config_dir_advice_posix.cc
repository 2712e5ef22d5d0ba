/*
 * Supplies the advice for POSIX systems as a string literal, never to be freed.
 */
#include "config/config_dir_advice.h"

namespace marvok {

const char* configDirAdvice() {
  return "put config.yaml there, or start the program in the directory that holds it (for the systemd unit: "
         "WorkingDirectory=, /var/lib/marvok)";
}

}  // namespace marvok
