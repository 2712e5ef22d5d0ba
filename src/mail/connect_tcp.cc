// connectTcp on both systems: the addresses of the name in turn, each with
// its share of the time (connect_share.h).
#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/host_lookup.h"
#include "mail/connect_one.h"
#include "mail/connect_share.h"
#include "mail/net_socket.h"

namespace marvok {

// On success *failure still reads Connect, so it means something only when the result is an error.
// A bad port or sockets that are not ready are reported under Lookup, the value set on entry.
Result<UniqueFd> connectTcp(const std::string& host, int port, const Deadline& deadline,
                            ConnectFailure* failure) {
  ConnectFailure ignored;
  if (failure == nullptr) failure = &ignored;
  *failure = ConnectFailure::Lookup;
  const std::string where = fmt::format("connect to {}:{}", host, port);
  if (port < 1 || port > 65535) return Status::Error(fmt::format("{}: invalid port", where));
  if (Status ready = socketsReady(); !ready.ok()) return Status::Error(fmt::format("{}: {}", where, ready.message()));
  bool mayPass = false;
  Result<std::vector<HostAddress>> list = lookupHost(host, port, &mayPass);
  if (!list.ok()) {
    if (mayPass) *failure = ConnectFailure::LookupMayPass;
    return Status::Error(fmt::format("{}: {}", where, list.status().message()));
  }

  *failure = ConnectFailure::Connect;
  size_t left = list.value().size();
  Status last = Status::Error("no address");
  for (const HostAddress& ai : list.value()) {
    // The count includes this address and drops after the call: three addresses pass 3, 2, 1, so
    // the last one may use all the time that is left.
    Result<UniqueFd> fd = connectOne(ai, addressDeadline(deadline, left--));
    if (fd.ok()) return fd;
    last = fd.status();
    // With the overall time used up, another address could only time out too, and its error would
    // replace the more telling one in `last`.
    if (deadline.PollMillis() == 0) break;
  }
  return Status::Error(fmt::format("{}: {}", where, last.message()));
}

}  // namespace marvok
