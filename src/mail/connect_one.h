// What connectTcp (connect_tcp.cc) needs from each system's sockets:
// net_socket_posix.cc and net_socket_windows.cc implement it.
#pragma once

#include "base/deadline.h"
#include "base/host_lookup.h"
#include "base/status.h"
#include "mail/net_socket.h"

namespace marvok {

// Whether sockets can be used at all; the error is the cause
// ("Winsock is not available"). Always so on POSIX.
Status socketsReady();

// One attempt on one address; the socket, non-blocking, on success.
Result<UniqueFd> connectOne(const HostAddress& ai, const Deadline& deadline);

}  // namespace marvok
