// Winsock behind the mail client's socket calls. A SOCKET travels in an int,
// as with OpenSSL's SSL_set_fd: Windows keeps socket handles below 2^32.
// Waits use select(), which, unlike WSAPoll, reports a refused connect.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <fmt/format.h>

#include <memory>

#include "base/host_lookup.h"
#include "base/os_error.h"
#include "base/winsock_ready.h"
#include "mail/connect_one.h"
#include "mail/net_socket.h"

namespace marvok {

namespace {

// Goes through unsigned int so that a handle with the top bit set is not sign-extended: 0x80000000
// stays that value in a 64-bit SOCKET instead of becoming 0xFFFFFFFF80000000.
SOCKET sockOf(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) closesocket(sockOf(fd_));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) closesocket(sockOf(fd_));
    fd_ = other.fd_;
    // Only one UniqueFd may own the handle: without the -1, the destructor of other would close it
    // a second time.
    other.fd_ = -1;
  }
  return *this;
}

Status waitForFd(int fd, SocketWait what, const Deadline& deadline) {
  const SOCKET s = sockOf(fd);
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);  // a failed non-blocking connect shows here
  const int ms = deadline.PollMillis();
  // select wants seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Its first argument
  // is ignored by Winsock, hence the 0.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int r = what == SocketWait::Readable ? select(0, &ready, nullptr, &failed, &tv)
                                             : select(0, nullptr, &ready, &failed, &tv);
  if (r > 0) return Status::OK();  // ready, or an error the next call reports
  if (r == 0) return Status::Error(deadline.TimeoutText());
  return Status::Error(fmt::format("select: {}", systemErrorText(WSAGetLastError())));
}

Status socketsReady() {
  return winsockReady() ? Status::OK() : Status::Error("Winsock is not available");
}

Result<UniqueFd> connectOne(const HostAddress& ai, const Deadline& deadline) {
  const SOCKET s = WSASocketW(ai.Family, ai.SockType, ai.Protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return Status::Error(systemErrorText(WSAGetLastError()));
  // Owned from here on, so each early return below closes the socket.
  UniqueFd fd(static_cast<int>(s));
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) return Status::Error(systemErrorText(WSAGetLastError()));
  const auto* addr = reinterpret_cast<const sockaddr*>(ai.SockAddr.data());
  if (connect(s, addr, static_cast<int>(ai.SockAddr.size())) == 0) return fd;
  const int err = WSAGetLastError();
  // WSAEWOULDBLOCK is the usual answer of a non-blocking connect that has started; other codes,
  // except WSAEINPROGRESS, end the attempt at once.
  if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) return Status::Error(systemErrorText(err));
  Status ready = waitForFd(fd.get(), SocketWait::Writable, deadline);
  if (!ready.ok()) return ready;
  // The wait also succeeds when the connect has failed, so SO_ERROR decides: 0 means connected,
  // anything else is the error to report.
  int soErr = 0;
  int len = sizeof soErr;
  if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soErr), &len) != 0) soErr = WSAGetLastError();
  if (soErr != 0) return Status::Error(systemErrorText(soErr));
  return fd;
}

Result<size_t> readSome(int fd, char* buf, size_t n, const Deadline& deadline) {
  // recv takes its length as an int, which a large size_t would not fit. The cap of 1 GiB only
  // shortens a single read, and callers must expect fewer than n bytes anyway. A result of 0 for a
  // non-empty buffer means that the peer has closed.
  const int len = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
  for (;;) {
    const int r = recv(sockOf(fd), buf, len, 0);
    if (r >= 0) return static_cast<size_t>(r);
    const int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAEINTR) return Status::Error(systemErrorText(err));
    Status ready = waitForFd(fd, SocketWait::Readable, deadline);
    if (!ready.ok()) return ready;
  }
}

Status writeAll(int fd, std::string_view data, const Deadline& deadline) {
  while (!data.empty()) {
    // The same cap for send, but here the loop carries on with the rest: 2.5 GiB takes at least
    // three calls. After an error or a timeout a part of the data may already have been sent, and
    // the Status does not say how much.
    const int len = data.size() > 0x40000000 ? 0x40000000 : static_cast<int>(data.size());
    const int r = send(sockOf(fd), data.data(), len, 0);
    if (r > 0) {
      data.remove_prefix(static_cast<size_t>(r));
      continue;
    }
    if (r < 0) {
      const int err = WSAGetLastError();
      if (err != WSAEWOULDBLOCK && err != WSAEINTR) return Status::Error(systemErrorText(err));
    }
    Status ready = waitForFd(fd, SocketWait::Writable, deadline);
    if (!ready.ok()) return ready;
  }
  return Status::OK();
}

// Winsock keeps its last error per thread, apart from errno, and a later socket call can overwrite
// it, so read it straight after the call that failed.
int lastSocketError() { return WSAGetLastError(); }
void clearSocketError() { WSASetLastError(0); }
std::string socketErrorText(int err) { return systemErrorText(err); }

bool parsesAsIPAddress(const std::string& host) {
  unsigned char buf[sizeof(IN6_ADDR)];
  // inet_pton returns 1 only for a complete address, so "127.0.0" and "" give false, and no name
  // is looked up. The buffer has the size of an IPv6 address, which also holds an IPv4 one.
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// No SIGPIPE on Windows: a send to a closed connection fails with an error.
SigpipeGuard::SigpipeGuard() {}
SigpipeGuard::~SigpipeGuard() {}

}  // namespace marvok
