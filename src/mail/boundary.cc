#include "mail/boundary.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

namespace marvok {

bool secureRandomBytes(unsigned char* buf, size_t n) {
  if (n > INT_MAX) return false;
  if (RAND_bytes(buf, static_cast<int>(n)) == 1) return true;
  ERR_clear_error();
  return false;
}

Result<std::string> makeBoundary(const RandomSource& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  unsigned char bytes[30];
  if (!random || !random(bytes, sizeof bytes)) {
    return Status::Error("secure random source failed");
  }
  std::string out;
  out.reserve(2 * sizeof bytes);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

}  // namespace marvok
