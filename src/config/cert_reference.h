// Which forms `smtp.oauth2.certificate` may take on this system. A PEM file
// works everywhere; Windows also names a certificate in its own store
// (cert:LocalMachine\My\<thumbprint>), whose key never leaves the store.
#pragma once

#include <string>

namespace marvok {

// True when `value` names a certificate in a system store ("cert:...").
bool isCertStoreReference(const std::string& value);

// Empty when `value` is a certificate reference this system can use; else
// why not, as one sentence that does not repeat the value.
std::string certificateReferenceProblem(const std::string& value);

}  // namespace marvok
