// The run log on Windows: opened with CreateFileW so that other programs
// (Notepad, a monitoring agent, `type`) may read, and even rename, it while the
// run writes it, then handed to the C runtime in binary mode so that lines end
// in "\n" exactly as on Linux.
#include <fcntl.h>
#include <fmt/format.h>
#include <io.h>
#include <windows.h>

#include "base/log_file_os.h"
#include "base/os_error.h"
#include "base/windows_text.h"

namespace marvok {

Result<int> openLogDescriptor(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return Status::Error(fmt::format("open {}: {}", path, systemErrorText(static_cast<int>(GetLastError()))));
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return Status::Error(fmt::format("open {}: no free file descriptor", path));
  }
  return fd;
}

Status writeLogDescriptor(int fd, std::string_view bytes) {
  // One WriteFile for the whole message: the descriptor is in binary mode.
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr)) {
      return Status::Error(systemErrorText(static_cast<int>(GetLastError())));
    }
    if (written == 0) return Status::Error("short write");
    p += written;
    left -= written;
  }
  return Status::OK();
}

void closeLogDescriptor(int fd) { _close(fd); }

Status checkLogDescriptorWritable(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return Status::OK();
    return Status::Error(fmt::format("open {}: {}", path, systemErrorText(static_cast<int>(err))));
  }
  CloseHandle(h);
  return Status::OK();
}

}  // namespace marvok
