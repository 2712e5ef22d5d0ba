// One client connection's byte stream: TDS packets in and out, through TLS
// once it is on, and the check for a cancel (ATTENTION) or a hang-up while a
// request runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "tls.h"

namespace tdsserver {

enum PacketType : uint8_t {
  kSqlBatch = 1, kRpc = 3, kReply = 4, kAttention = 6, kTransaction = 14, kLogin7 = 16, kPrelogin = 18,
};

class Connection {
 public:
  // Takes ownership of fd. stopFd becomes readable when the server must stop.
  Connection(int fd, int id, int stopFd);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  int id() const { return id_; }

  // Reads what is available on the (readable) socket; false on hang-up.
  bool receive();
  // Takes the next complete message from the input, if there is one.
  bool nextMessage(uint8_t* type, std::string* payload);

  ByteWriter& out() { return out_; }
  void setPacketSize(int size) { packetSize_ = size; }
  // Sends the full packets of the response so far; false once the peer is gone.
  bool flushFull();
  // Sends everything built so far without ending the message.
  bool flushAll();
  // Sends the rest of the response as the message's last packet.
  bool finish();
  // The response built so far ends at a token boundary (after a row).
  void markTokenEnd();
  // Drops the unsent part of the response after the first token boundary at
  // or after what has been sent, so that the reply can be ended there: the
  // full packets already sent may have ended inside a row.
  // REQUIRES: the response built so far ends at a token boundary.
  void cutAtTokenEnd();
  // Drops the connection at once, without ending the response.
  void drop();
  bool broken() const { return broken_ || fd_ < 0; }

  // TLS after its handshake: either only the client's first packet (its
  // LOGIN7) arrives encrypted, or everything in both directions is.
  enum class Tls { Off, LoginPacket, Session };
  // Switches to TLS; input not yet taken as messages is ciphertext. False
  // when that input is not TLS of this session (logged).
  bool startTls(std::unique_ptr<TlsSession> tls, Tls mode);
  Tls tls() const { return tlsMode_; }
  // Sends `payload` as one whole message of packet type `type`.
  bool sendMessage(uint8_t type, std::string_view payload);

  enum class Interrupt { None, Attention, Closed, Stop };
  // Waits up to timeoutMs (0: only looks) for a cancel, a hang-up or a stop.
  Interrupt waitInterrupt(int timeoutMs);

 private:
  bool sendPacket(uint8_t type, std::string_view payload, bool last);
  bool sendRaw(std::string_view bytes);
  // Takes bytes from the socket, decrypting them while TLS is on.
  bool arrived(std::string_view raw);
  bool decrypt();

  int fd_;
  int id_;
  int stopFd_;
  std::string in_;
  std::string partial_;  // payload of a message still arriving
  uint8_t partialType_ = 0;
  // n bytes from the front of the response were sent.
  void sent(size_t n);

  ByteWriter out_;
  std::vector<size_t> tokenEnds_{0};  // marked token ends in out_, ascending
  int packetSize_ = 4096;
  uint8_t packetId_ = 1;
  bool broken_ = false;
  std::unique_ptr<TlsSession> tls_;
  Tls tlsMode_ = Tls::Off;
  std::string cipherIn_;  // TLS records not yet decrypted
};

}  // namespace tdsserver
