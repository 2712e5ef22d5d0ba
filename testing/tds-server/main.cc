// tds-test-server: a small SQL Server stand-in speaking TDS 7.4 over
// 127.0.0.1, backed by an in-memory SQLite database loaded from a T-SQL
// data file. For tests, the demo and benchmarks; see README.md.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "data_file.h"
#include "log.h"
#include "options.h"
#include "session.h"
#include "tls.h"

namespace {

// The byte is never read in main, so after one signal the read end stays readable for everyone
// polling it, including the sessions that are given it.
int gStopPipe[2] = {-1, -1};  // written by the signal handler

void onSignal(int) {
  char c = 1;
  // write is async-signal-safe, unlike stdio or destructors, so the handler does no more than
  // this.
  [[maybe_unused]] ssize_t n = write(gStopPipe[1], &c, 1);
}

// The listening socket, closed on every path.
class Listener {
 public:
  explicit Listener(int fd) : fd_(fd) {}
  ~Listener() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace tdsserver;
  auto parsed = parseOptions(argc, argv);
  if (!parsed.ok()) {
    std::fprintf(stderr, "tds-test-server: %s\n%s", parsed.status().message().c_str(), kUsage);
    return 2;
  }
  const Options opts = parsed.value();
  auto db = Database::open(opts.caseSensitive);
  if (!db.ok()) {
    std::fprintf(stderr, "tds-test-server: %s\n", db.status().message().c_str());
    return 2;
  }
  Catalog catalog;
  marvok::Status loaded = loadDataFile(opts.dataFile, db.value().get(), &catalog);
  if (!loaded.ok()) {
    std::fprintf(stderr, "%s\n", loaded.message().c_str());
    return 2;
  }

  // Stays null when no certificate is configured, and is passed to the sessions that way.
  std::shared_ptr<SSL_CTX> tls;
  if (!opts.tlsCert.empty()) {
    auto ctx = loadTlsContext(opts.tlsCert, opts.tlsKey);
    if (!ctx.ok()) {
      std::fprintf(stderr, "tds-test-server: %s\n", ctx.status().message().c_str());
      return 2;
    }
    tls = ctx.value();
  }

  // Created before the handlers are installed, so that onSignal never writes to descriptor -1.
  // Non-blocking, so a full pipe cannot hang the handler.
  if (pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("tds-test-server: pipe");
    return 2;
  }
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Writing to a client that has hung up then fails with EPIPE and does not kill the whole server.
  signal(SIGPIPE, SIG_IGN);

  Listener listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int one = 1;
  setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(opts.port));
  socklen_t len = sizeof addr;
  if (listener.fd() < 0 || bind(listener.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener.fd(), 64) != 0 || getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    std::fprintf(stderr, "tds-test-server: cannot listen on 127.0.0.1:%d: %s\n", opts.port, std::strerror(errno));
    return 2;
  }
  // The port comes from getsockname: with port 0 the system picks one, and this line is how a
  // caller learns it. Flushed because stdout is buffered when it is a pipe.
  std::printf("listening on 127.0.0.1:%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  // Declared after db, catalog and listener, so the sessions are destroyed first, while the
  // database they point to still exists.
  std::map<int, std::unique_ptr<Session>> sessions;  // by socket
  int nextId = 1;
  bool stop = false;
  while (!stop) {
    // Rebuilt each round because sessions come and go. Slots 0 and 1 are fixed; sessions start at
    // index 2.
    std::vector<pollfd> fds = {{gStopPipe[0], POLLIN, 0}, {listener.fd(), POLLIN, 0}};
    for (const auto& [fd, s] : sessions) fds.push_back({fd, POLLIN, 0});
    int r = poll(fds.data(), fds.size(), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::perror("tds-test-server: poll");
      return 1;
    }
    // Checked first, so a stop request wins over waiting connections and input.
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        setsockopt(fd, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
        // The new socket is not in fds yet, so its first input is handled in the next round.
        sessions[fd] = std::make_unique<Session>(fd, nextId++, gStopPipe[0], opts, db.value().get(), catalog, tls);
      }
    }
    for (size_t i = 2; i < fds.size() && !stop; ++i) {
      if (!fds[i].revents) continue;
      auto it = sessions.find(fds[i].fd);
      if (it == sessions.end()) continue;
      // False from onReadable ends the session. Erasing is fine here because the loop walks fds,
      // not the map. A session can also set stop, which ends both loops.
      if (!it->second->onReadable(&stop)) sessions.erase(it);
    }
  }
  logEvent("stopping");
  return 0;
}
