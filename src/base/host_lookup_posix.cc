/*
 * Resolves a host through getaddrinfo and copies each entry into a HostAddress, so that the result
 * outlives the system's list.
 */
#include "base/host_lookup.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "base/lookup_retry.h"

namespace marvok {

static_assert(kEaiAgain == EAI_AGAIN && kEaiNoName == EAI_NONAME, "lookup_retry.h's codes are glibc's");

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* ai) const { freeaddrinfo(ai); }
};

}  // namespace

Result<std::vector<HostAddress>> lookupHost(const std::string& host, int port, bool* mayPass) {
  *mayPass = false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  // Leaves out IPv4 or IPv6 results when this machine has no address of that family.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    *mayPass = lookupMayPass(Resolver::Posix, rc);
    return Status::Error(fmt::format("lookup {}: {}", host, gai_strerror(rc)));
  }
  // Taken over only after the check: a failed call leaves no list to free.
  std::unique_ptr<addrinfo, AddrInfoFree> owner(list);
  std::vector<HostAddress> out;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    HostAddress a;
    a.Family = ai->ai_family;
    a.SockType = ai->ai_socktype;
    a.Protocol = ai->ai_protocol;
    const auto* bytes = reinterpret_cast<const unsigned char*>(ai->ai_addr);
    a.SockAddr.assign(bytes, bytes + ai->ai_addrlen);
    char text[INET6_ADDRSTRLEN] = "";
    // The address lies at byte 8 of a sockaddr_in6 but byte 4 of a sockaddr_in.
    const void* where = ai->ai_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(ai->ai_addr)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr);
    // If this fails, Text stays empty and the address is still returned.
    if (::inet_ntop(ai->ai_family, where, text, sizeof text) != nullptr) a.Text = text;
    out.push_back(std::move(a));
  }
  if (out.empty()) return Status::Error(fmt::format("lookup {}: no address", host));
  return out;
}

}  // namespace marvok
