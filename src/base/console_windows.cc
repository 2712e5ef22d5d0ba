#include <windows.h>

#include "base/console.h"

namespace marvok {

// Only the output code page changes; the program reads nothing from the
// console. When the output goes to a file or a pipe (Task Scheduler), the
// bytes are UTF-8 as they are.
void prepareConsole() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace marvok
