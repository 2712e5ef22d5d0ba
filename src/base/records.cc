#include "base/records.h"

namespace marvok {

DoorMap targetDoorMap;
ActivityMap employeeActivityMap;

const std::string& Employee::field(const std::string& name) const {
  static const std::string empty;
  auto it = Fields.find(name);
  return it == Fields.end() ? empty : it->second;
}

}  // namespace marvok
