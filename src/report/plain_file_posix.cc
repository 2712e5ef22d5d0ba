#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "report/plain_file.h"

namespace marvok {

bool isPlainFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status deletePlainFile(const std::filesystem::path& path) {
  // unlink(2) never removes a folder and never follows a link.
  if (::unlink(path.c_str()) != 0) return Status::Error(systemErrorText(errno));
  return Status::OK();
}

}  // namespace marvok
