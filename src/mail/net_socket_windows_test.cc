// The mail client's sockets over Winsock: connecting, data both ways, a
// silent peer that runs into the deadline, a refused connection in Windows'
// words, and telling addresses from names.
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

TEST(NetSocketWindows, RefusedConnectionIsReportedInWindowsWords) {
  int port = 0;
  {
    Listener l;  // a port that was free a moment ago and now has no listener
    port = l.port();
  }
  Result<UniqueFd> fd = connectTcp("127.0.0.1", port, Deadline::After(milliseconds(5000)));
  ASSERT_FALSE(fd.ok());
  EXPECT_EQ(fd.status().message(),
            "connect to 127.0.0.1:" + std::to_string(port) + ": " + systemErrorText(WSAECONNREFUSED));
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
