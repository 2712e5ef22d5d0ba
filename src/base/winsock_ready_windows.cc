/*
 * Requests Winsock 2.2 in a thread-safe static initialiser; a failure is never retried.
 */
#include "base/winsock_ready.h"

#include <winsock2.h>

namespace marvok {

bool winsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace marvok
