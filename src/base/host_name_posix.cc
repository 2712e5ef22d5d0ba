/*
 * Returns gethostname's answer; the buffer's untouched last zero ends a cut name.
 */
#include <unistd.h>

#include <climits>

#include "base/host_name.h"

namespace marvok {

std::string machineHostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace marvok
