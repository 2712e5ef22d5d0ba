#include "base/console.h"

namespace marvok {

void prepareConsole() {}

}  // namespace marvok
