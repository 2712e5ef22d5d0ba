// Windows marks links and junctions as reparse points; DeleteFileW refuses
// folders and removes a link itself, not what it points to. A file with the
// read-only attribute is refused too, which is Windows' way of keeping it.
#include <windows.h>

#include "base/os_error.h"
#include "report/plain_file.h"

namespace marvok {

bool isPlainFile(const std::filesystem::path& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  return (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

Status deletePlainFile(const std::filesystem::path& path) {
  if (!DeleteFileW(path.c_str())) return Status::Error(systemErrorText(static_cast<int>(GetLastError())));
  return Status::OK();
}

}  // namespace marvok
