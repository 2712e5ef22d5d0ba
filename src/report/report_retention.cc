/*
 * Picks out the reports in a folder whose date lies too far before the run's date and deletes them
 * one at a time. The date comes from the file name, not from the file's time stamps. A listing
 * error ends the work before any file is deleted, while a failed deletion is counted and the loop
 * goes on to the next name. The counts then decide which summary line is logged and returned.
 */
#include "report/report_retention.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "report/plain_file.h"
#include "report/report_name.h"

namespace marvok {

namespace {

namespace fs = std::filesystem;

// Going through char8_t makes the path read the bytes as UTF-8 on Windows too, where a plain char
// string would be taken in the system's code page.
fs::path utf8Path(std::string_view s) { return fs::path(std::u8string(s.begin(), s.end())); }

std::string plural(int n, const char* one, const char* many) { return fmt::format("{} {}", n, n == 1 ? one : many); }

}  // namespace

// Subtracting day numbers takes care of month lengths and leap days: 2024-02-28 to 2024-03-01 is 2
// days. A file dated after the run gives a negative difference.
bool isPastKeeping(const CivilDate& fileDate, const CivilDate& runDate, int64_t keepDays) {
  return daysFromCivil(runDate) - daysFromCivil(fileDate) > keepDays;
}

CivilDate firstDayKept(const CivilDate& runDate, int64_t keepDays) { return addDays(runDate, -keepDays); }

Result<OldReports> findOldReports(const std::string& folder, const CivilDate& runDate, int64_t keepDays) {
  const fs::path dir = folder.empty() ? fs::path(".") : utf8Path(folder);
  std::vector<std::pair<int64_t, std::string>> found;
  OldReports out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A failed open or increment sets ec and ends the loop, so the check after it covers both.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Matched as the system names it: a name that is no valid text in the
    // other form is simply not a report.
    const std::optional<CivilDate> date = reportFileDate(it->path().filename().native());
    // Tested before the file type, so NotFiles counts only entries that are old as well.
    if (!date || !isPastKeeping(*date, runDate, keepDays)) continue;
    if (!isPlainFile(it->path())) {
      ++out.NotFiles;
      continue;
    }
    // The name is one of ours, so plain ASCII in either form: made again
    // from its date and format rather than converted.
    const bool workbook = it->path().extension() == fs::path(".xlsx");
    // The day number comes first in the pair, so sorting goes by date, then by name: a day's .csv
    // before its .xlsx.
    found.emplace_back(daysFromCivil(*date), workbook ? workbookFileName(*date) : reportFileName(*date));
  }
  // Names found before the error are dropped with it.
  if (ec) return Status::Error(fmt::format("list {}: {}", folder, ec.message()));
  std::sort(found.begin(), found.end());
  for (auto& f : found) out.Names.push_back(std::move(f.second));
  return out;
}

RetentionOutcome removeOldReports(const std::string& folder, const CivilDate& runDate, int64_t keepDays) {
  RetentionOutcome o;
  const std::string rule =
      fmt::format("dated before {}; report.keepdays: {}", formatDate(firstDayKept(runDate, keepDays)), keepDays);
  Result<OldReports> old = findOldReports(folder, runDate, keepDays);
  if (!old.ok()) {
    o.Warning = true;
    o.Summary = fmt::format("⚠️ Old reports not deleted: {} ({})", old.status().message(), rule);
    logToFile(o.Summary);
    return o;
  }
  const fs::path dir = folder.empty() ? fs::path(".") : utf8Path(folder);
  for (const std::string& name : old.value().Names) {
    // Looked at again just before: what is there now may no longer be the file that was listed.
    const fs::path path = dir / utf8Path(name);
    // A file that has vanished or been replaced since the listing counts as failed.
    Status s = isPlainFile(path) ? deletePlainFile(path) : Status::Error("no longer a regular file");
    if (s.ok()) {
      ++o.Deleted;
      logToFile(fmt::format("  [removeOldReports] Deleted {}", name));
    } else {
      ++o.Failed;
      logToFile(fmt::format("  [removeOldReports] ⚠️ Could not delete {}: {}", name, s.message()));
    }
  }
  std::string left;
  // Entries left alone are mentioned but do not make the outcome a warning.
  if (old.value().NotFiles > 0) {
    left = fmt::format(" {} named like an old report left alone: not a regular file (a link or a folder).",
                       plural(old.value().NotFiles, "entry", "entries"));
  }
  if (o.Failed > 0) {
    o.Warning = true;
    o.Summary = fmt::format("⚠️ Old reports: {} deleted, {} could not be deleted ({}).{}", o.Deleted, o.Failed, rule,
                            left);
  } else if (o.Deleted > 0) {
    o.Summary = fmt::format("✅ Old reports: {} deleted ({}).{}", o.Deleted, rule, left);
  } else {
    o.Summary = fmt::format("Old reports: none to delete ({}).{}", rule, left);
  }
  logToFile(o.Summary);
  return o;
}

}  // namespace marvok
