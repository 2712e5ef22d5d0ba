#include "connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tdsserver {

Connection::Connection(int fd, int id, int stopFd) : fd_(fd), id_(id), stopFd_(stopFd) {}

Connection::~Connection() { drop(); }

void Connection::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool Connection::receive() {
  if (fd_ < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      in_.append(buf, static_cast<size_t>(n));
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

bool Connection::nextMessage(uint8_t* type, std::string* payload) {
  size_t used = 0;
  bool done = false;
  while (!done && in_.size() - used >= 8) {
    const auto* h = reinterpret_cast<const unsigned char*>(in_.data() + used);
    size_t len = (static_cast<size_t>(h[2]) << 8) | h[3];
    if (len < 8) {  // nonsense; drop the input
      used = in_.size();
      break;
    }
    if (in_.size() - used < len) break;
    if (partial_.empty()) partialType_ = h[0];
    partial_.append(in_, used + 8, len - 8);
    if (h[1] & 0x01) {
      *type = partialType_;
      *payload = std::move(partial_);
      partial_.clear();
      done = true;
    }
    used += len;
  }
  in_.erase(0, used);
  return done;
}

bool Connection::sendPacket(std::string_view payload, bool last) {
  if (broken()) return false;
  std::string packet;
  packet.reserve(payload.size() + 8);
  size_t len = payload.size() + 8;
  packet += static_cast<char>(kReply);
  packet += static_cast<char>(last ? 1 : 0);
  packet += static_cast<char>(len >> 8);
  packet += static_cast<char>(len & 0xFF);
  packet += static_cast<char>(0);
  packet += static_cast<char>(51 + id_ % 200);
  packet += static_cast<char>(packetId_++);
  packet += static_cast<char>(0);
  packet.append(payload);
  size_t sent = 0;
  while (sent < packet.size()) {
    ssize_t n = ::send(fd_, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      broken_ = true;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool Connection::flushFull() {
  const size_t chunk = static_cast<size_t>(packetSize_) - 8;
  std::string& data = out_.data();
  size_t at = 0;
  bool ok = true;
  while (ok && data.size() - at > chunk) {
    ok = sendPacket(std::string_view(data).substr(at, chunk), false);
    at += chunk;
  }
  data.erase(0, at);
  return ok && !broken();
}

bool Connection::flushAll() {
  bool ok = flushFull();
  if (ok && out_.size() > 0) ok = sendPacket(out_.data(), false);
  out_.data().clear();
  return ok;
}

bool Connection::finish() {
  bool ok = flushFull();
  if (ok) ok = sendPacket(out_.data(), true);
  out_.data().clear();
  return ok;
}

Connection::Interrupt Connection::waitInterrupt(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // A cancel may already be waiting in the input.
    for (size_t at = 0; in_.size() - at >= 8;) {
      const auto* h = reinterpret_cast<const unsigned char*>(in_.data() + at);
      size_t len = (static_cast<size_t>(h[2]) << 8) | h[3];
      if (len < 8 || in_.size() - at < len) break;
      if (h[0] == kAttention) {
        in_.erase(at, len);
        return Interrupt::Attention;
      }
      at += len;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left < 0) left = 0;
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    int r = ::poll(fds, 2, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return Interrupt::None;
    if (fds[1].revents) return Interrupt::Stop;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      if (!receive()) return Interrupt::Closed;
    }
  }
}

}  // namespace tdsserver
