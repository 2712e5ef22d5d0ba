/*
 * Writes each random byte as two hex digits, high half first; an unset or failing source returns
 * an error before any digit is produced.
 */
#include "mail/boundary.h"

namespace marvok {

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
