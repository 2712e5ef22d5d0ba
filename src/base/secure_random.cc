/*
 * Fills a buffer from OpenSSL's generator and turns each failure into a plain false.
 */
#include "base/secure_random.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>

namespace marvok {

bool secureRandomBytes(unsigned char* buf, size_t n) {
  // RAND_bytes takes an int length, so a larger n would not survive the cast.
  if (n > INT_MAX) return false;
  if (RAND_bytes(buf, static_cast<int>(n)) == 1) return true;
  ERR_clear_error();
  return false;
}

}  // namespace marvok
