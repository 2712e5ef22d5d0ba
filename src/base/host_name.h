// The machine's own host name, for the domain part of a Message-ID when the
// sender's address gives none that may be used.
#pragma once

#include <string>

namespace marvok {

// The host name as the system gives it (the fully qualified name where the
// system knows one); empty when it gives none.
std::string machineHostName();

}  // namespace marvok
