#include "base/log.h"

#include <fmt/format.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <ostream>

#include "base/log_file_os.h"
#include "base/timepoint.h"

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
  if (fd_ >= 0) closeLogDescriptor(fd_);
}

Status openLogFile(const std::string& path) {
  Result<int> fd = openLogDescriptor(path);
  if (!fd.ok()) return fd.status();
  logFile = std::make_unique<LogFile>(fd.value());
  return Status::OK();
}

void closeLogFile() { logFile.reset(); }

void discardLogMessages() { logFile = std::make_unique<LogFile>(-1); }

Status checkLogFileWritable(const std::string& path) { return checkLogDescriptorWritable(path); }

std::string formatLogTimestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  auto secs = duration_cast<seconds>(since);
  if (secs > since) secs -= seconds(1);  // floor for instants before the epoch
  const auto millis = duration_cast<milliseconds>(since - secs).count();
  std::time_t tt = static_cast<std::time_t>(secs.count());
  const LocalDateTime l = toLocal(tt).Local;
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d}", l.Year, l.Month, l.Day, l.Hour, l.Minute,
                     l.Second, millis);
}

void logToFile(std::string_view message) {
  if (!logFile) {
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
  if (Status s = writeLogDescriptor(logFile->fd(), line); !s.ok()) {
    writeStderr(fmt::format("ERROR writing to log file: write {}: {}\n", kLogFileName, s.message()));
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
