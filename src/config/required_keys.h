// The hints for the required keys that a loaded config.yaml lacks or leaves
// empty: which key, in which section, and the line to add it under or where
// it stands empty.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"
#include "config/hints.h"

namespace marvok {

// One hint per required key that is missing or empty (the connection
// string, smtphost, smtpport, sendfrom, sendto), in the file's order of keys.
std::vector<std::string> missingKeyHints(const Config& cfg, const ConfigNotes& notes);

}  // namespace marvok
