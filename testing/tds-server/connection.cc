/*
 * Turns socket bytes into whole TDS messages, and a growing reply into packets. Input passes from
 * receive() through arrived(), which decrypts while TLS is on, into in_, where nextMessage() and
 * waitInterrupt() both look for packets. A reply is built in out_ and leaves through sendPacket()
 * and sendRaw(); flushFull() can run repeatedly while it grows, and finish() ends it. Once broken_
 * is set or the descriptor is dropped, sendPacket() refuses to send.
 */
#include "connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "log.h"

namespace tdsserver {

Connection::Connection(int fd, int id, int stopFd) : fd_(fd), id_(id), stopFd_(stopFd) {}

Connection::~Connection() { drop(); }

void Connection::drop() {
  if (fd_ >= 0) ::close(fd_);
  // The -1 turns a second call, such as the destructor's after an explicit drop, into a no-op and
  // makes broken() true.
  fd_ = -1;
}

bool Connection::receive() {
  if (fd_ < 0) return false;
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      if (!arrived(std::string_view(buf, static_cast<size_t>(n)))) return false;
      // A completely filled buffer may mean more is waiting, so the loop reads again; if nothing
      // is left, EAGAIN ends it as a success.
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
  // The big-endian length counts the 8 header bytes: 0x10 0x00 is 4096, so 4088 of payload. An
  // incomplete packet stays in in_ for a later call, while complete ones collect in partial_ until
  // one has the last-packet bit.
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

bool Connection::arrived(std::string_view raw) {
  if (tlsMode_ == Tls::Off) {
    in_.append(raw);
    return true;
  }
  cipherIn_.append(raw);
  return decrypt();
}

bool Connection::decrypt() {
  if (tlsMode_ == Tls::Session) {
    tls_->feed(cipherIn_);
    cipherIn_.clear();
    if (tls_->read(&in_)) return true;
  } else {
    // Only the first packet is encrypted and the client goes on in the
    // clear right after it, so records are taken one at a time until that
    // packet is complete.
    auto firstPacketIn = [&] {
      return in_.size() >= 8 && in_.size() >= ((static_cast<size_t>(static_cast<uint8_t>(in_[2])) << 8) |
                                               static_cast<uint8_t>(in_[3]));
    };
    bool ok = true;
    while (ok && !firstPacketIn()) {
      size_t len = tlsRecordLength(cipherIn_);
      // A record that has not fully arrived waits in cipherIn_ for the next receive(); this is not
      // an error.
      if (len == 0 || cipherIn_.size() < len) return true;
      tls_->feed(std::string_view(cipherIn_).substr(0, len));
      cipherIn_.erase(0, len);
      ok = tls_->read(&in_);
    }
    if (ok) {
      // Bytes behind the login packet are already clear text, so they join in_ as they are and the
      // TLS session ends here.
      in_ += cipherIn_;
      cipherIn_.clear();
      tls_.reset();
      tlsMode_ = Tls::Off;
      return true;
    }
  }
  logEvent("tls conn=" + std::to_string(id_) + " " + tls_->error() + "; closing");
  broken_ = true;
  return false;
}

bool Connection::startTls(std::unique_ptr<TlsSession> tls, Tls mode) {
  tls_ = std::move(tls);
  tlsMode_ = mode;
  // Records that came in right behind the handshake were stored in in_ undecrypted. They are
  // decrypted now, since no further socket data may come to trigger it.
  cipherIn_ = std::move(in_);
  in_.clear();
  return cipherIn_.empty() || decrypt();
}

bool Connection::sendMessage(uint8_t type, std::string_view payload) {
  const size_t chunk = static_cast<size_t>(packetSize_) - 8;
  // The body runs at least once, so an empty payload still goes out as a bare header marked last.
  // With packet size 4096, 5000 bytes go as 4088 and then 912.
  do {
    const size_t n = std::min(chunk, payload.size());
    if (!sendPacket(type, payload.substr(0, n), n == payload.size())) return false;
    payload.remove_prefix(n);
  } while (!payload.empty());
  return true;
}

bool Connection::sendPacket(uint8_t type, std::string_view payload, bool last) {
  if (broken()) return false;
  std::string packet;
  packet.reserve(payload.size() + 8);
  size_t len = payload.size() + 8;
  packet += static_cast<char>(type);
  packet += static_cast<char>(last ? 1 : 0);
  packet += static_cast<char>(len >> 8);
  packet += static_cast<char>(len & 0xFF);
  packet += static_cast<char>(0);
  // For ids from 0 up this stays within 51 to 250 and so fits one byte: id 205 gives 56.
  packet += static_cast<char>(51 + id_ % 200);
  packet += static_cast<char>(packetId_++);
  packet += static_cast<char>(0);
  packet.append(payload);
  return sendRaw(packet);
}

bool Connection::sendRaw(std::string_view bytes) {
  // Must outlive the send loop, because bytes is pointed at it. In LoginPacket mode replies bypass
  // it and go out in the clear.
  std::string sealed;
  if (tlsMode_ == Tls::Session) {
    if (!tls_->write(bytes)) {
      logEvent("tls conn=" + std::to_string(id_) + " " + tls_->error() + "; closing");
      broken_ = true;
      return false;
    }
    sealed = tls_->takeOutput();
    bytes = sealed;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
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
  const std::string& data = out_.data();
  size_t at = 0;
  bool ok = true;
  // The comparison is strict so that a final full chunk stays behind for finish() to mark as last:
  // with chunk 4088, 8176 bytes send one packet and keep 4088.
  while (ok && data.size() - at > chunk) {
    ok = sendPacket(kReply, std::string_view(data).substr(at, chunk), false);
    at += chunk;
  }
  sent(at);
  return ok && !broken();
}

bool Connection::flushAll() {
  bool ok = flushFull();
  if (ok && out_.size() > 0) ok = sendPacket(kReply, out_.data(), false);
  sent(out_.size());
  return ok;
}

bool Connection::finish() {
  bool ok = flushFull();
  if (ok) ok = sendPacket(kReply, out_.data(), true);
  out_.data().clear();
  tokenEnds_.assign(1, 0);
  return ok;
}

// Shifts the marks to the new front of out_ and forgets those already passed: marks 0, 3000 and
// 6000 with n = 4088 leave only 1912.
void Connection::sent(size_t n) {
  out_.data().erase(0, n);
  std::vector<size_t> kept;
  for (size_t e : tokenEnds_)
    if (e >= n) kept.push_back(e - n);
  tokenEnds_ = std::move(kept);
}

void Connection::markTokenEnd() {
  if (tokenEnds_.empty() || tokenEnds_.back() != out_.size()) tokenEnds_.push_back(out_.size());
}

void Connection::cutAtTokenEnd() {
  // The first remaining mark completes a row that a sent packet may have split. If no mark is
  // left, everything is kept, which is why the response must end at a boundary.
  const size_t keep = tokenEnds_.empty() ? out_.size() : tokenEnds_.front();
  out_.data().resize(keep);
  tokenEnds_.assign(1, keep);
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
    // A negative timeout would make poll() wait forever.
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
