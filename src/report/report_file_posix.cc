// Replacing the report on POSIX: a new file beside the target, fsync, and
// rename(2), which swaps the name over in one step.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "report/report_file.h"

namespace marvok {

namespace {

std::string errnoText(int err) { return systemErrorText(err); }

// An open temporary file that is closed, and unless kept removed, when it
// goes out of scope.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a file that did not exist before, named after `target` and
  // hidden in the same folder, so that the final rename stays on one file
  // system.
  Status create(const std::string& target) {
    const size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    int err = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = fmt::format("{}.{}.tmp-{}-{}", dir, base, ::getpid(), attempt);
      int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd >= 0) {
        fd_ = fd;
        path_ = std::move(candidate);
        target_ = target;
        return Status::OK();
      }
      err = errno;
      if (err != EEXIST && err != EINTR) {
        return Status::Error(fmt::format("create temporary file for {}: {}", target, errnoText(err)));
      }
    }
    return Status::Error(fmt::format("create temporary file for {}: {}", target, errnoText(err)));
  }

  Status writeAll(std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Status::Error(fmt::format("write {}: {}", target_, errnoText(errno)));
      if (n == 0) return Status::Error(fmt::format("write {}: short write", target_));
      p += n;
      left -= static_cast<size_t>(n);
    }
    return Status::OK();
  }

  // Makes the bytes durable and closes the file; a failed close can mean
  // the data never reached the disk.
  Status syncAndClose() {
    if (::fsync(fd_) != 0) return Status::Error(fmt::format("sync {}: {}", target_, errnoText(errno)));
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return Status::Error(fmt::format("close {}: {}", target_, errnoText(errno)));
    return Status::OK();
  }

  // REQUIRES: syncAndClose() succeeded.
  Status replaceTarget() {
    if (::rename(path_.c_str(), target_.c_str()) != 0) {
      return Status::Error(fmt::format("replace {}: {}", target_, errnoText(errno)));
    }
    path_.clear();  // it is the report now; nothing left to remove
    return Status::OK();
  }

 private:
  int fd_ = -1;
  std::string path_;    // the temporary file, empty once it is gone or renamed
  std::string target_;  // the report's final name, used in error texts
};

}  // namespace

Status writeReportFile(const std::string& path, std::string_view bytes) {
  removeStaleReportTemps(path);
  TempFile tmp;
  if (Status s = tmp.create(path); !s.ok()) return s;
  if (Status s = tmp.writeAll(bytes); !s.ok()) return s;
  if (Status s = tmp.syncAndClose(); !s.ok()) return s;
  return tmp.replaceTarget();
}

Status checkReportWritable(const std::string& path) {
  TempFile tmp;  // removed again when it goes out of scope
  return tmp.create(path);
}

}  // namespace marvok
