// Replacing the report on Windows: a new file beside the target, flushed to
// the disk, then MoveFileExW over the old report, which Windows does in one
// step on the same volume (the temporary file is always beside the target,
// so MOVEFILE_WRITE_THROUGH, which only matters when a move across volumes
// copies and deletes, would change nothing).
// Another program may hold either file for a moment: a virus scanner or
// indexer opens the just-closed temporary file, a spreadsheet keeps
// yesterday's report open. Windows then refuses the move with a sharing
// violation or access denied, so the move is tried again for about 10 s.
#include <fmt/format.h>
#include <windows.h>

#include <iterator>

#include "base/os_error.h"
#include "base/windows_text.h"
#include "report/replace_retry_windows.h"
#include "report/report_file.h"

namespace marvok {

namespace {

std::string lastErrorText() { return systemErrorText(static_cast<int>(GetLastError())); }

// The pauses between tries of the final move: about 10 s in all, short at
// first, as a scanner usually lets go within a fraction of a second.
constexpr DWORD kRetryPausesMs[] = {50, 100, 200, 400, 800, 1200, 1500, 2000, 2000, 2000};

}  // namespace

// Another program holds one of the files: a sharing violation (it opened the
// file without letting others delete it), access denied (what Windows says
// when the target is open so), or a lock on a range of it.
bool replaceMayPass(DWORD err, DWORD targetAttributes) {
  if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION) return false;
  return targetAttributes == INVALID_FILE_ATTRIBUTES || (targetAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// An open temporary file that is closed, and unless kept removed, when it
// goes out of scope.
class TempFile {
 public:
  TempFile() = default;
  ~TempFile() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates a file that did not exist before, named after `target` and in
  // the same folder, so that the final move stays on one volume.
  Status create(const std::string& target) {
    const size_t slash = target.find_last_of("/\\");
    const std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    DWORD err = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
      std::wstring candidate =
          widen(fmt::format("{}.{}.tmp-{}-{}", dir, base, GetCurrentProcessId(), attempt));
      HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        h_ = h;
        path_ = std::move(candidate);
        target_ = target;
        return Status::OK();
      }
      err = GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
    }
    return Status::Error(
        fmt::format("create temporary file for {}: {}", target, systemErrorText(static_cast<int>(err))));
  }

  Status writeAll(std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      const DWORD chunk = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
      DWORD n = 0;
      if (!WriteFile(h_, p, chunk, &n, nullptr)) {
        return Status::Error(fmt::format("write {}: {}", target_, lastErrorText()));
      }
      if (n == 0) return Status::Error(fmt::format("write {}: short write", target_));
      p += n;
      left -= n;
    }
    return Status::OK();
  }

  // Makes the bytes durable and closes the file.
  Status syncAndClose() {
    if (!FlushFileBuffers(h_)) return Status::Error(fmt::format("sync {}: {}", target_, lastErrorText()));
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return Status::Error(fmt::format("close {}: {}", target_, lastErrorText()));
    return Status::OK();
  }

  // REQUIRES: syncAndClose() succeeded.
  Status replaceTarget() {
    const std::wstring target = widen(target_);
    for (size_t attempt = 0;; ++attempt) {
      if (MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) break;
      const DWORD err = GetLastError();
      const DWORD pauseMs = attempt < std::size(kRetryPausesMs) ? kRetryPausesMs[attempt] : 0;
      if (!replaceMayPass(err, GetFileAttributesW(target.c_str())) || pauseMs == 0) {
        return Status::Error(fmt::format("replace {}: {}", target_, systemErrorText(static_cast<int>(err))));
      }
      Sleep(pauseMs);
    }
    path_.clear();  // it is the report now; nothing left to remove
    return Status::OK();
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
  std::wstring path_;   // the temporary file, empty once it is gone or moved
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
