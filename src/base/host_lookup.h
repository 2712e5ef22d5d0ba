// The one name lookup of the program: the mail connection and the token
// request (its endpoint, or its proxy) both resolve a host through it, so
// that a failed lookup is classed the same way for both (lookup_retry.h).
// host_lookup_posix.cc and host_lookup_windows.cc implement it.
#pragma once

#include <string>
#include <vector>

#include "base/status.h"

namespace marvok {

// One address of a host, as the socket calls take it.
struct HostAddress {
  int Family = 0;
  int SockType = 0;
  int Protocol = 0;
  std::vector<unsigned char> SockAddr;  // the sockaddr's bytes
  std::string Text;                     // the address alone, "192.0.2.1" or "2001:db8::1"
};

// The TCP addresses of `host` (a name or an address) for `port`, in the
// order the system gives them. An error reads "lookup HOST: <cause>" and
// sets *mayPass when another attempt a little later may succeed (the name
// server did not answer in time); a name that does not exist does not.
Result<std::vector<HostAddress>> lookupHost(const std::string& host, int port, bool* mayPass);

}  // namespace marvok
