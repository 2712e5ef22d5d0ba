// A configuration decoded from text, for the tests of its keys and errors.
#pragma once

#include <sstream>
#include <string>

#include "base/status.h"
#include "config/load_config.h"

namespace marvok::testing {

inline Result<Config> decode(const std::string& text) {
  std::istringstream in(text);
  return decodeConfig(in);
}

// The error text of decoding `text`, "OK" when it decodes.
inline std::string errorOf(const std::string& text) {
  Result<Config> r = decode(text);
  return r.ok() ? "OK" : r.status().message();
}

}  // namespace marvok::testing
