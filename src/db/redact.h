// Keeps the connection string and the password in it out of error texts: a
// driver may echo parts of what it was given in its diagnostics.
#pragma once

#include <string>

namespace marvok {

// `text` with every occurrence of the whole connection string and of the
// value of its PWD / Password attribute (unescaped, and as written between
// braces) replaced by "***".
std::string redactSecrets(std::string text, const std::string& connectionString);

}  // namespace marvok
