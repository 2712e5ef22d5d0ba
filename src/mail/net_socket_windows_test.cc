// The mail client's sockets over Winsock: connecting, data both ways, a
// silent peer and a full send buffer that run into the deadline, a refused
// connection in Windows' words and as a reason to try again, and telling
// addresses from names.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/os_error.h"
#include "mail/net_socket.h"

namespace marvok {
namespace {

using std::chrono::milliseconds;

// A listening socket on 127.0.0.1 at a free port, closed at the end.
class Listener {
 public:
  Listener() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s_, 4);
    int len = sizeof a;
    getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    closesocket(s_);
    WSACleanup();
  }
  int port() const { return port_; }
  SOCKET accept() { return ::accept(s_, nullptr, nullptr); }

 private:
  SOCKET s_ = INVALID_SOCKET;
  int port_ = 0;
};

TEST(NetSocketWindows, TalksBothWaysAndTimesOutOnASilentPeer) {
  Listener l;
  Result<UniqueFd> fd = connectTcp("127.0.0.1", l.port(), Deadline::After(milliseconds(5000)));
  ASSERT_TRUE(fd.ok()) << fd.status().ToString();
  SOCKET server = l.accept();
  ASSERT_NE(server, INVALID_SOCKET);

  ASSERT_TRUE(writeAll(fd.value().get(), "EHLO me\r\n", Deadline::After(milliseconds(5000))).ok());
  char buf[64];
  const int got = recv(server, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, got > 0 ? got : 0), "EHLO me\r\n");

  Result<size_t> none = readSome(fd.value().get(), buf, sizeof buf, Deadline::After(milliseconds(200)));
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.status().message(), "timed out after 200 ms");

  send(server, "250 ok\r\n", 8, 0);
  Result<size_t> n = readSome(fd.value().get(), buf, sizeof buf, Deadline::After(milliseconds(5000)));
  ASSERT_TRUE(n.ok()) << n.status().ToString();
  EXPECT_EQ(std::string(buf, n.value()), "250 ok\r\n");

  closesocket(server);
  n = readSome(fd.value().get(), buf, sizeof buf, Deadline::After(milliseconds(5000)));
  ASSERT_TRUE(n.ok()) << n.status().ToString();
  EXPECT_EQ(n.value(), 0u);  // the peer closed
}

TEST(NetSocketWindows, AWriteToAPeerThatDoesNotReadWaitsForTheDeadline) {
  Listener l;
  Result<UniqueFd> fd = connectTcp("127.0.0.1", l.port(), Deadline::After(milliseconds(5000)));
  ASSERT_TRUE(fd.ok()) << fd.status().ToString();
  SOCKET server = l.accept();
  ASSERT_NE(server, INVALID_SOCKET);
  // Small buffers on both sides, so that the write has to wait for room.
  int small = 4096;
  setsockopt(static_cast<SOCKET>(fd.value().get()), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&small),
             sizeof small);
  setsockopt(server, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&small), sizeof small);
  const Status s = writeAll(fd.value().get(), std::string(8 << 20, 'x'), Deadline::After(milliseconds(300)));
  closesocket(server);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "timed out after 300 ms");
}

TEST(NetSocketWindows, RefusedConnectionIsReportedInWindowsWords) {
  int port = 0;
  {
    Listener l;  // a port that was free a moment ago and now has no listener
    port = l.port();
  }
  ConnectFailure failure = ConnectFailure::Lookup;
  Result<UniqueFd> fd = connectTcp("127.0.0.1", port, Deadline::After(milliseconds(5000)), &failure);
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.status().message(),
            "connect to 127.0.0.1:" + std::to_string(port) + ": " + systemErrorText(WSAECONNREFUSED));
  // A server was asked and may answer next time: the mail step tries again.
  EXPECT_EQ(failure, ConnectFailure::Connect);

  // No server was asked: nothing to try again.
  failure = ConnectFailure::Connect;
  fd = connectTcp("127.0.0.1", 0, Deadline::After(milliseconds(5000)), &failure);
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.status().message(), "connect to 127.0.0.1:0: invalid port");
  EXPECT_EQ(failure, ConnectFailure::Lookup);
}

// A bound socket at addr:port (0: any free port), closed at the end.
class BoundSocket {
 public:
  BoundSocket(const char* addr, int port, int backlog) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    inet_pton(AF_INET, addr, &a.sin_addr);
    ok_ = bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(s_, backlog) == 0;
    int len = sizeof a;
    getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~BoundSocket() {
    closesocket(s_);
    WSACleanup();
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_ = INVALID_SOCKET;
  bool ok_ = false;
  int port_ = 0;
};

// Closes a client socket at the end of the scope.
struct ClientSocket {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ClientSocket() = default;
  explicit ClientSocket(SOCKET taken) : s(taken) {}
  ~ClientSocket() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;
};

// Starts a non-blocking connect; true when it finishes (either way) within `ms`.
bool connectAnswersWithin(SOCKET s, const char* addr, int port, int ms) {
  u_long nonBlocking = 1;
  ioctlsocket(s, FIONBIO, &nonBlocking);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, addr, &a.sin_addr);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
  fd_set ready, failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(0, nullptr, &ready, &failed, &tv) > 0;
}

// The host name mail.marvok.test must resolve to 127.0.0.2 and then to
// 127.0.0.3: scripts/test-windows runs this test alone, under nss_wrapper
// with such a hosts file (Wine resolves names with the host's resolver).
// 127.0.0.2 is a listener whose backlog of one is filled by a connection it
// never accepts, so the kernel drops every further attempt without a word.
TEST(ConnectAddressesWindows, DeadFirstAddressLeavesTimeForTheNext) {
  BoundSocket working("127.0.0.3", 0, 4);
  ASSERT_TRUE(working.ok());
  BoundSocket hole("127.0.0.2", working.port(), 0);
  ASSERT_TRUE(hole.ok()) << "127.0.0.2:" << working.port() << " is taken";
  ClientSocket filler;
  ASSERT_TRUE(connectAnswersWithin(filler.s, "127.0.0.2", working.port(), 10000)) << "the backlog did not fill";
  {
    ClientSocket probe;
    ASSERT_FALSE(connectAnswersWithin(probe.s, "127.0.0.2", working.port(), 300))
        << "127.0.0.2 answered; the test needs it silent";
  }

  // Within the 6 s given, the second address is reached.
  Result<UniqueFd> fd = connectTcp("mail.marvok.test", working.port(), Deadline::After(milliseconds(6000)));
  ASSERT_TRUE(fd.ok()) << fd.status().ToString();
  sockaddr_in peer{};
  int len = sizeof peer;
  ASSERT_EQ(getpeername(static_cast<SOCKET>(fd.value().get()), reinterpret_cast<sockaddr*>(&peer), &len), 0);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.3");
  ClientSocket accepted(accept(working.get(), nullptr, nullptr));
  EXPECT_NE(accepted.s, INVALID_SOCKET);
}

TEST(NetSocketWindows, AddressesAreToldFromNames) {
  struct Case {
    const char* host;
    bool address;
  } cases[] = {{"127.0.0.2", true}, {"::1", true}, {"fe80::1", true},
               {"mail.example.com", false}, {"127.0.0", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(parsesAsIPAddress(c.host), c.address) << c.host;
}

}  // namespace
}  // namespace marvok
