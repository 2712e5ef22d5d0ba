#include "report/report_file.h"

#include <filesystem>
#include <system_error>

#include "base/process_alive.h"
#include "report/report_name.h"

namespace marvok {

namespace {

namespace fs = std::filesystem;

fs::path utf8Path(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

}  // namespace

void removeStaleReportTemps(const std::string& path) {
  fs::path folder = utf8Path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The name as the system has it: on Windows a wide name that is no valid
    // UTF-16 must not stop the run, and no such name is ours anyway.
    const unsigned long owner = temporaryReportOwner(it->path().filename().native());
    if (owner == 0 || owner == currentProcessId() || processIsRunning(owner)) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

}  // namespace marvok
