// TCP connections for the mail client: an owned descriptor, connecting with a
// time limit, and reads and writes that give up at a deadline. Sockets stay
// non-blocking so that every wait goes through poll() with a deadline.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/deadline.h"
#include "base/status.h"

namespace marvok {

// Owns one file descriptor and closes it.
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

// Resolves `host` and connects to the first address that answers, all within
// `deadline`. The socket returned is non-blocking.
// Errors read "connect to HOST:PORT: <cause>".
Result<UniqueFd> connectTcp(const std::string& host, int port, const Deadline& deadline);

// Waits until `fd` is ready for `events` (POLLIN / POLLOUT) or the deadline passes.
Status waitForFd(int fd, short events, const Deadline& deadline);

// Reads up to n bytes; 0 means the peer closed the connection.
Result<size_t> readSome(int fd, char* buf, size_t n, const Deadline& deadline);
// Writes all of `data`; never raises SIGPIPE.
Status writeAll(int fd, std::string_view data, const Deadline& deadline);

}  // namespace marvok
