#include <windows.h>

#include "base/host_name.h"

namespace marvok {

// The DNS name of the machine (host and domain), in ASCII as DNS names are.
std::string machineHostName() {
  char name[256] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameExA(ComputerNameDnsFullyQualified, name, &size)) return "";
  return std::string(name, size);
}

}  // namespace marvok
