// The floor of a run log's cost: writes N lines of the run log's shape
// ("[YYYY-MM-DD HH:MM:SS.mmm] text\n"), each stamped with the current local
// time and written with its own write(), as plainly as C allows. The
// benchmark runs it with the line count and size of a real run's log, so
// that a run's CPU can be compared with what its log alone must cost.
//
//   bench-log-floor FILE LINES BYTES
//
// BYTES is the total size to write; the text of the lines is filler of the
// length that makes the total come out right.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr size_t kStampBytes = 26;  // "[YYYY-MM-DD HH:MM:SS.mmm] "

bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench-log-floor FILE LINES BYTES\n");
    return 2;
  }
  const long long lines = std::atoll(argv[2]);
  const long long bytes = std::atoll(argv[3]);
  if (lines < 1 || bytes < lines * static_cast<long long>(kStampBytes + 1)) {
    std::fprintf(stderr, "bench-log-floor: need LINES >= 1 and BYTES >= LINES * %zu\n", kStampBytes + 1);
    return 2;
  }
  const int fd = ::open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "bench-log-floor: open %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  // Text lengths spread the remainder over the first lines.
  const long long text = bytes / lines - static_cast<long long>(kStampBytes) - 1;
  const long long longer = bytes % lines;
  std::string filler(static_cast<size_t>(text + 1), 'x');
  char line[64 * 1024];
  int status = 0;
  for (long long i = 0; i < lines; ++i) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const size_t len = static_cast<size_t>(text + (i < longer ? 1 : 0));
    int n = std::snprintf(line, sizeof line, "[%04d-%02d-%02d %02d:%02d:%02d.%03ld] %.*s\n", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          now.tv_nsec / 1000000, static_cast<int>(len), filler.c_str());
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) n = static_cast<int>(sizeof line) - 1;
    if (!writeAll(fd, line, static_cast<size_t>(n))) {
      std::fprintf(stderr, "bench-log-floor: write: %s\n", std::strerror(errno));
      status = 1;
      break;
    }
  }
  ::close(fd);
  return status;
}
