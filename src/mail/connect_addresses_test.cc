// A mail host whose first address never answers and whose second works: the
// first must not use up the connect time. The first address is a loopback
// listener whose backlog is full, so the kernel drops new connection attempts
// without a word (a refused connection would fail at once and prove nothing);
// the name resolves to both through nss_wrapper and a hosts file of the test's
// own, in a process of its own (testing/smtp/smtp_submit.cc). The name is not
// this machine's, so the session is the one a server elsewhere gets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "smtp/mail_test_support.h"

namespace marvok {
namespace {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(const char* addr, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, addr, &a.sin_addr);
  return a;
}

// Starts a non-blocking connect to addr:port; the socket, or -1.
int startConnect(const char* addr, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_in a = loopback(addr, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// True when the connect on `fd` finishes (either way) within `ms`.
bool answersWithin(int fd, int ms) {
  pollfd p{fd, POLLOUT, 0};
  return ::poll(&p, 1, ms) > 0;
}

// A listener at addr:port with a backlog of one, filled by a connection it
// never accepts: from then on the kernel drops every new attempt.
class BlackHole {
 public:
  // Empty on success, else what went wrong.
  std::string open(const char* addr, int port) {
    listener_ = std::make_unique<Fd>(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in a = loopback(addr, port);
    if (::bind(listener_->get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) return "bind failed";
    if (::listen(listener_->get(), 0) != 0) return "listen failed";
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(listener_->get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) return "getsockname failed";
    port_ = ntohs(bound.sin_port);
    filler_ = std::make_unique<Fd>(startConnect(addr, port_));
    if (filler_->get() < 0 || !answersWithin(filler_->get(), 10000)) return "the backlog did not fill";
    return "";
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<Fd> listener_;
  std::unique_ptr<Fd> filler_;
  int port_ = 0;
};

// Runs testing/smtp/smtp_submit.cc for mail.example.test with `hosts` as the
// machine's hosts file, and the test CA in `certs` as the only one trusted.
testing::ProcessResult submitWithHosts(const testing::TempDir& dir, const std::string& hosts, int port,
                                       int connectMillis, const std::string& certs) {
  dir.write("hosts", hosts);
  std::string asan = "verify_asan_link_order=0";  // nss_wrapper is preloaded before a sanitizer's runtime
  if (const char* old = std::getenv("ASAN_OPTIONS")) asan = std::string(old) + ":" + asan;
  return testing::runProcess(
      {MARVOK_SMTP_SUBMIT, "mail.example.test", std::to_string(port), std::to_string(connectMillis)},
      {"",
       {"LD_PRELOAD=libnss_wrapper.so", "NSS_WRAPPER_HOSTS=" + dir.file("hosts"), "ASAN_OPTIONS=" + asan,
        "SSL_CERT_FILE=" + certs + "/ca.pem", "SSL_CERT_DIR=" + certs},
       ""});
}

TEST(ConnectAddresses, DeadFirstAddressLeavesTimeForTheNext) {
  testing::TempDir dir;
  ASSERT_EQ(testing::makeTestCerts(dir.path()), "");
  const std::string record = dir.file("server.record");
  // The mail server at 127.0.0.3 and the black hole at 127.0.0.2 need the
  // same port, because a host name carries addresses but no port.
  std::unique_ptr<testing::ServerProcess> started;
  BlackHole hole;
  std::string problem = "not tried";
  for (int attempt = 0; attempt < 5 && !problem.empty(); ++attempt) {
    started = std::make_unique<testing::ServerProcess>();  // the one before, if any, is stopped
    std::string error;
    // A server elsewhere, as far as the name goes: STARTTLS with a
    // certificate for the name, and a login.
    ASSERT_TRUE(started->Start({testing::kSystemPython, testing::smtpToolPath("smtp_test_server.py"), "--listen",
                                "127.0.0.3", "--ext", "AUTH PLAIN", "--tls-cert", dir.file("other.pem"),
                                "--tls-key", dir.file("other.key"), "--record", record},
                               {}, &error))
        << error;
    problem = hole.open("127.0.0.2", started->port());
  }
  testing::ServerProcess& server = *started;
  ASSERT_EQ(problem, "") << "black hole at 127.0.0.2:" << server.port();
  {
    // It really never answers: the attempt is still open after a while.
    Fd probe(startConnect("127.0.0.2", server.port()));
    ASSERT_GE(probe.get(), 0);
    ASSERT_FALSE(answersWithin(probe.get(), 300)) << "127.0.0.2 answered; the test needs it silent";
  }

  const testing::ProcessResult r =
      submitWithHosts(dir, "127.0.0.2 mail.example.test\n127.0.0.3 mail.example.test\n", server.port(), 6000,
                      dir.path());
  // The dead address is tried first, and within the 6 s given for connecting
  // the mail still reaches the second.
  EXPECT_EQ(r.out, "resolved: 127.0.0.2 127.0.0.3\nsent\n") << r.err;
  EXPECT_EQ(r.exitCode, 0);
  const std::string received = testing::readWholeFile(record);
  EXPECT_NE(received.find("TLS: established"), std::string::npos) << received;
  EXPECT_NE(received.find("C: MAIL FROM:<reports@example.com>"), std::string::npos) << received;
  EXPECT_NE(received.find("C: DATA"), std::string::npos) << received;
  EXPECT_NE(received.find("C: QUIT"), std::string::npos) << received;
  EXPECT_EQ(server.Stop(), 0) << server.StderrText();
}

// Both addresses dead: the first gets its share (2 s of 4), the last all
// that is left, so the attempt ends when the connect time does, and says so.
TEST(ConnectAddresses, TwoDeadAddressesEndAfterTheWholeConnectTime) {
  testing::TempDir dir;
  BlackHole first, second;
  std::string problem = "not tried";
  for (int attempt = 0; attempt < 5 && !problem.empty(); ++attempt) {
    first = BlackHole();
    second = BlackHole();
    problem = first.open("127.0.0.2", 0);
    if (problem.empty()) problem = second.open("127.0.0.3", first.port());
  }
  ASSERT_EQ(problem, "");

  const testing::ProcessResult r =
      submitWithHosts(dir, "127.0.0.2 mail.example.test\n127.0.0.3 mail.example.test\n", first.port(), 4000,
                      dir.path());
  EXPECT_EQ(r.out, "resolved: 127.0.0.2 127.0.0.3\nerror: smtp: connect to mail.example.test:" +
                       std::to_string(first.port()) + ": timed out after 4 s\n")
      << r.err;
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
}  // namespace marvok
