/*
 * Puts a deadline on non-blocking sockets. connectOne opens a socket and hands it over in a
 * UniqueFd; readSome and writeAll then work on the bare descriptor, try the system call first and
 * turn to waitForFd only when it would block. SigpipeGuard stands apart from these: while it
 * lives, SIGPIPE stays blocked in the calling thread.
 */
#include "mail/net_socket.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/host_lookup.h"
#include "base/os_error.h"
#include "mail/connect_one.h"

namespace marvok {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // Closes the descriptor held so far, then leaves other at -1 so that its destructor closes
    // nothing.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Status waitForFd(int fd, SocketWait what, const Deadline& deadline) {
  const short events = what == SocketWait::Readable ? POLLIN : POLLOUT;
  // A signal can cut poll short; the loop then asks the deadline again how long to wait.
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, deadline.PollMillis());
    if (r > 0) return Status::OK();  // ready, or an error the next call reports
    if (r == 0) return Status::Error(deadline.TimeoutText());
    if (errno != EINTR) return Status::Error(fmt::format("poll: {}", systemErrorText(errno)));
  }
}

Status socketsReady() { return Status::OK(); }

Result<UniqueFd> connectOne(const HostAddress& ai, const Deadline& deadline) {
  UniqueFd fd(::socket(ai.Family, ai.SockType | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.Protocol));
  if (!fd.valid()) return Status::Error(systemErrorText(errno));
  const auto* addr = reinterpret_cast<const sockaddr*>(ai.SockAddr.data());
  if (::connect(fd.get(), addr, static_cast<socklen_t>(ai.SockAddr.size())) == 0) return fd;
  // A connect interrupted by a signal goes on in the background like one in progress, so both wait
  // below; calling connect again would not restart it.
  if (errno != EINPROGRESS && errno != EINTR) return Status::Error(systemErrorText(errno));
  Status ready = waitForFd(fd.get(), SocketWait::Writable, deadline);
  if (!ready.ok()) return ready;
  // Writable only means that the attempt is over. SO_ERROR tells how it ended: 0 when connected,
  // otherwise the reason, such as ECONNREFUSED.
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
  if (err != 0) return Status::Error(systemErrorText(err));
  return fd;
}

Result<size_t> readSome(int fd, char* buf, size_t n, const Deadline& deadline) {
  for (;;) {
    const ssize_t r = ::recv(fd, buf, n, 0);
    if (r >= 0) return static_cast<size_t>(r);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Status::Error(systemErrorText(errno));
    Status ready = waitForFd(fd, SocketWait::Readable, deadline);
    if (!ready.ok()) return ready;
  }
}

Status writeAll(int fd, std::string_view data, const Deadline& deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL makes a closed connection an EPIPE error instead of a signal. send may take
    // only a part: if it takes 4 of 10 bytes, the next round sends the other 6.
    const ssize_t r = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (r > 0) {
      data.remove_prefix(static_cast<size_t>(r));
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Status::Error(systemErrorText(errno));
    Status ready = waitForFd(fd, SocketWait::Writable, deadline);
    if (!ready.ok()) return ready;
  }
  return Status::OK();
}

int lastSocketError() { return errno; }
void clearSocketError() { errno = 0; }
std::string socketErrorText(int err) { return systemErrorText(err); }

bool parsesAsIPAddress(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

SigpipeGuard::SigpipeGuard() {
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  // Both flags record the state from before the guard, so that the destructor undoes only what the
  // guard caused. The mask belongs to the thread, so the guard must end on the thread that made
  // it.
  alreadyPending_ = sigismember(&pending, SIGPIPE) == 1;
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &pipeSet, &saved);
  wasBlocked_ = sigismember(&saved, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
  sigset_t pipeSet;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  if (!alreadyPending_) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    // Takes a SIGPIPE raised meanwhile off the queue without waiting. This has to come before the
    // unblocking, which would otherwise deliver it and, by default, end the process.
    if (sigismember(&pending, SIGPIPE) == 1) {
      const timespec zero{0, 0};
      sigtimedwait(&pipeSet, nullptr, &zero);
    }
  }
  if (!wasBlocked_) pthread_sigmask(SIG_UNBLOCK, &pipeSet, nullptr);
}

}  // namespace marvok
