/*
 * Sends each message where the single `logFile` pointer says: null means standard error, a
 * negative descriptor drops the message, and an open descriptor receives the stamped line.
 * Opening, discarding and closing only replace or reset that pointer, and the LogFile destructor
 * closes the descriptor. The pointer, stamp cache and line buffer are shared without a lock, so
 * calls must not overlap.
 */
#include "base/log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>

namespace marvok {

namespace {
// The one open run log of this run (run-wide state).
std::unique_ptr<LogFile> logFile;

void writeStderr(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}
}  // namespace

LogFile::~LogFile() {
  // The sink holds -1, which is no descriptor to close.
  if (fd_ >= 0) ::close(fd_);
}

Status openLogFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Status::Error(fmt::format("open {}: {}", path, std::strerror(errno)));
  // Replacing the pointer destroys the earlier LogFile and closes its descriptor. A failed open
  // has returned before this, so the earlier log stays in use.
  logFile = std::make_unique<LogFile>(fd);
  return Status::OK();
}

void closeLogFile() { logFile.reset(); }

void discardLogMessages() { logFile = std::make_unique<LogFile>(-1); }

Status checkLogFileWritable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::OK();
    return Status::Error(fmt::format("open {}: {}", path, std::strerror(errno)));
  }
  ::close(fd);
  return Status::OK();
}

std::string formatLogTimestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  // duration_cast truncates toward zero: 1 ms before the epoch gives 0 s, which is greater than -1
  // ms, so secs becomes -1 and millis 999.
  if (secs > since) secs -= seconds(1);  // floor for instants before the epoch
  const auto millis = duration_cast<milliseconds>(since - secs).count();
  std::time_t tt = static_cast<std::time_t>(secs.count());
  std::tm tm{};
  localtime_r(&tt, &tm);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

void logToFile(std::string_view message) {
  if (!logFile) {
    // The stamp cache lives in LogFile, so without one the stamp is formatted afresh.
    const std::string stamp = formatLogTimestamp(std::chrono::system_clock::now());
    writeStderr(fmt::format("[{}] LogFile not initialized: {}\n", stamp, message));
    return;
  }
  if (logFile->fd() < 0) return;
  const std::string_view stamp = logFile->stamp().format(std::chrono::system_clock::now());
  std::string& line = logFile->lineBuffer();
  if (line.capacity() > (1u << 16)) std::string().swap(line);  // do not keep a rare huge line's room
  line.clear();
  line += '[';
  line += stamp;
  line += "] ";
  line += message;
  line += '\n';
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    // A write may take only part of the line; p and left then move past the bytes written, and an
    // interrupted call is repeated.
    ssize_t n = ::write(logFile->fd(), p, left);
    if (n < 0 && errno == EINTR) continue;
    // The rest of this line is given up, but the log stays open, so the next message tries again.
    if (n <= 0) {
      writeStderr(fmt::format("ERROR writing to log file: write {}: {}\n", kLogFileName,
                              n < 0 ? std::strerror(errno) : "short write"));
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void printStartupBanner(std::ostream& out) {
  out << "\n"
         "███╗   ███╗ █████╗ ██████╗ ██╗  ██╗ █████╗ ██╗ ██╗\n"
         "████╗ ████║██╔══██╗██╔══██╗██║  ██║██╔══██╗██║██╔╝\n"
         "██╔████╔██║███████║██████╔╝██║  ██║██║  ██║████╔╝ \n"
         "██║╚██╔╝██║██╔══██║██╔══██╗╚██╗██╔╝██║  ██║██╔██╗ \n"
         "██║ ╚═╝ ██║██║  ██║██║  ██║ ╚███╔╝ ╚█████╔╝██║╚██╗\n"
         "╚═╝     ╚═╝╚═╝  ╚═╝╚═╝  ╚═╝  ╚══╝   ╚════╝ ╚═╝ ╚═╝\n"
      << "   Connect Pellago - AEOS Report Generator v" << appVersion << "\n"
      << std::string(53, '-') << "\n\n";
  out.flush();
  logToFile("--- Startup Information ---");
  logToFile(fmt::format(" App Version: {}", appVersion));
  logToFile("---------------------------");
}

}  // namespace marvok
