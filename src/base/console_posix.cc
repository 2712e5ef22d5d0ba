/*
 * On POSIX both are empty, so the console stays untouched.
 */
#include "base/console.h"

namespace marvok {

Utf8Console::Utf8Console() {}
Utf8Console::~Utf8Console() {}

}  // namespace marvok
