#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/process_alive.h"

namespace marvok {

unsigned long currentProcessId() { return static_cast<unsigned long>(::getpid()); }

bool processIsRunning(unsigned long pid) {
  if (pid == 0 || pid > 0x7fffffffUL) return false;
  // Signal 0 only asks; EPERM means it runs under another account.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace marvok
