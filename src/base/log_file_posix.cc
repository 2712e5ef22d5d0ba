/*
 * Implements the run log's descriptor calls with POSIX open, write and close. Failures come back
 * as a Status, and openLogDescriptor hands the caller a descriptor to release through
 * closeLogDescriptor.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "base/log_file_os.h"
#include "base/os_error.h"

namespace marvok {

Result<int> openLogDescriptor(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Status::Error(fmt::format("open {}: {}", path, systemErrorText(errno)));
  return fd;
}

Status writeLogDescriptor(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    // errno is read only for a negative result; a zero return sets no errno and gets its own text
    // below.
    if (n < 0) return Status::Error(systemErrorText(errno));
    if (n == 0) return Status::Error("short write");
    // After a partial write, continue with the unwritten tail.
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Status::OK();
}

void closeLogDescriptor(int fd) { ::close(fd); }

Status checkLogDescriptorWritable(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Status::OK();
    return Status::Error(fmt::format("open {}: {}", path, systemErrorText(errno)));
  }
  ::close(fd);
  return Status::OK();
}

}  // namespace marvok
