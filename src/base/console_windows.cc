#include <windows.h>

#include <cstdio>

#include "base/console.h"

namespace marvok {

// Only the output code page changes; the program reads nothing from the
// console. When the output goes to a file or a pipe (Task Scheduler) there is
// no console, nothing changes, and the bytes are UTF-8 as they are.
Utf8Console::Utf8Console() : previous_(GetConsoleOutputCP()) {
  if (previous_ != 0 && previous_ != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
}

Utf8Console::~Utf8Console() {
  if (previous_ != 0 && previous_ != CP_UTF8) {
    fflush(nullptr);  // what is still buffered was written for UTF-8
    SetConsoleOutputCP(previous_);
  }
}

}  // namespace marvok
