#include <windows.h>

#include "base/process_alive.h"

namespace marvok {

unsigned long currentProcessId() { return GetCurrentProcessId(); }

bool processIsRunning(unsigned long pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process, or not ours to ask
  DWORD code = 0;
  const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running;
}

}  // namespace marvok
