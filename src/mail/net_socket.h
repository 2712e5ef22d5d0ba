// TCP connections for the mail client: an owned descriptor, connecting with a
// time limit, and reads and writes that give up at a deadline. Sockets stay
// non-blocking so that every wait goes through poll() (select() on Windows)
// with a deadline. net_socket_posix.cc and net_socket_windows.cc implement it
// (connectTcp, common to both, is connect_tcp.cc);
// on Windows the int holds the Winsock SOCKET, as OpenSSL's SSL_set_fd does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/deadline.h"
#include "base/status.h"

namespace marvok {

// Owns one socket and closes it.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Why connectTcp failed.
enum class ConnectFailure {
  Lookup,         // the name does not resolve (or the port is not one): a setting to correct
  LookupMayPass,  // the name server did not answer in time (lookup_retry.h): no server was asked
  Connect,        // no address took the connection in time
};

// Resolves `host` and connects to the first address that answers, all within
// `deadline`, each address in turn with its own share of it (connect_share.h).
// The socket returned is non-blocking.
// Errors read "connect to HOST:PORT: <cause>"; *failure, when given, says which kind.
Result<UniqueFd> connectTcp(const std::string& host, int port, const Deadline& deadline,
                            ConnectFailure* failure = nullptr);

enum class SocketWait { Readable, Writable };

// Waits until `fd` is ready for `what` or the deadline passes.
Status waitForFd(int fd, SocketWait what, const Deadline& deadline);

// Reads up to n bytes; 0 means the peer closed the connection.
Result<size_t> readSome(int fd, char* buf, size_t n, const Deadline& deadline);
// Writes all of `data`; never raises SIGPIPE.
Status writeAll(int fd, std::string_view data, const Deadline& deadline);

// The last socket error of this thread (errno, or WSAGetLastError() on
// Windows), clearing it, and the system's text for one.
int lastSocketError();
void clearSocketError();
std::string socketErrorText(int err);

// True when `host` is an IPv4 or IPv6 address rather than a name.
bool parsesAsIPAddress(const std::string& host);

// While it lives, a peer that has gone away cannot end the process with
// SIGPIPE: OpenSSL writes with plain send(), so the signal is blocked and a
// SIGPIPE raised meanwhile is discarded. Windows has no such signal.
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool wasBlocked_ = false;
  bool alreadyPending_ = false;
};

}  // namespace marvok
