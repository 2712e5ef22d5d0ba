// Feeds arbitrary bytes to the configuration decoder: it must return a
// value or an error, never crash, hang or leak. Every error must be one of
// the documented forms.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "config/load_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  marvok::Result<marvok::Config> r = marvok::decodeConfig(in);
  if (!r.ok()) {
    const std::string& m = r.status().message();
    if (m != "EOF" && m.rfind("yaml: ", 0) != 0) std::abort();
  }
  return 0;
}
