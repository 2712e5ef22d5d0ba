/*
 * Answers every lookup with no proxy, without consulting the system.
 */
#include "oauth/system_proxy.h"

namespace marvok {

std::optional<ProxySetting> systemDefaultProxy() { return std::nullopt; }

}  // namespace marvok
