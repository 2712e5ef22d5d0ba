#include "report/report_file.h"

#include <charconv>
#include <filesystem>
#include <system_error>

#include "base/process_alive.h"

namespace marvok {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReportSuffix = "-DoorActivityReport.csv";

// The process id in ".<YYYY-MM-DD>-DoorActivityReport.csv.tmp-PID-N", the
// name writeReportFile gives its temporary file; 0 for any other name.
unsigned long temporaryOwner(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return 0;
  const size_t tmp = name.rfind(".tmp-");
  if (tmp == std::string_view::npos || name.substr(0, tmp).size() < kReportSuffix.size() + 1 ||
      name.substr(tmp - kReportSuffix.size(), kReportSuffix.size()) != kReportSuffix) {
    return 0;
  }
  std::string_view rest = name.substr(tmp + 5);
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return 0;
  unsigned long pid = 0;
  unsigned attempt = 0;
  auto [p, e] = std::from_chars(rest.data(), rest.data() + dash, pid);
  auto [q, e2] = std::from_chars(rest.data() + dash + 1, rest.data() + rest.size(), attempt);
  if (e != std::errc() || p != rest.data() + dash || e2 != std::errc() || q != rest.data() + rest.size()) return 0;
  return pid;
}

fs::path utf8Path(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

}  // namespace

std::string reportFileName(const CivilDate& today) {
  return formatDate(today) + "-DoorActivityReport.csv";
}

void removeStaleReportTemps(const std::string& path) {
  fs::path folder = utf8Path(path).parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::u8string name = it->path().filename().u8string();
    const unsigned long owner = temporaryOwner(std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
    if (owner == 0 || owner == currentProcessId() || processIsRunning(owner)) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

}  // namespace marvok
