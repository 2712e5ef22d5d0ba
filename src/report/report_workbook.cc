#include "report/report_workbook.h"

#include <fmt/format.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <system_error>

#include "base/log.h"
#include "base/process_alive.h"
#include "base/secure_random.h"
#include "base/text.h"
#include "report/report.h"
#include "report/report_columns.h"
#include "report/report_summary.h"
#include "report/workbook_cells.h"

namespace marvok {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTag = "  [buildWorkbook] ";

void logLine(std::string_view text) { logToFile(fmt::format("{}{}", kTag, text)); }

// The temporary file the workbook is written to; removed when it goes out
// of scope, whatever happened.
class TempWorkbookFile {
 public:
  TempWorkbookFile() = default;
  ~TempWorkbookFile() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove(path_, ignored);
  }
  TempWorkbookFile(const TempWorkbookFile&) = delete;
  TempWorkbookFile& operator=(const TempWorkbookFile&) = delete;

  // A fresh, unpredictable name in the system's temporary folder.
  Status choose() {
    std::error_code ec;
    folder_ = fs::temp_directory_path(ec);
    if (ec) return Status::Error(fmt::format("no temporary folder for the workbook: {}", ec.message()));
    unsigned char random[8];
    if (!secureRandomBytes(random, sizeof random)) {
      return Status::Error("no secure random source for the workbook's temporary file name");
    }
    std::string name = fmt::format("marvok-workbook-{}-", currentProcessId());
    for (unsigned char b : random) name += fmt::format("{:02x}", b);
    path_ = folder_ / (name + ".xlsx");
    return Status::OK();
  }

  // Removes what runs killed while writing their workbook left in the
  // temporary folder ("marvok-workbook-PID-..." of a process that no longer
  // runs). A file that cannot be removed is left: it is only clutter.
  void removeStale() const {
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = asUtf8(it->path().filename());
      constexpr std::string_view kPrefix = "marvok-workbook-";
      if (name.rfind(kPrefix, 0) != 0 || !name.ends_with(".xlsx")) continue;
      const unsigned long pid = std::strtoul(name.c_str() + kPrefix.size(), nullptr, 10);
      if (pid == 0 || pid == currentProcessId() || processIsRunning(pid)) continue;
      std::error_code ignored;
      if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
    }
  }

  std::string utf8Path() const { return asUtf8(path_); }
  std::string utf8Folder() const { return asUtf8(folder_); }

  // The whole file in one string of its exact size: a string grown as it
  // is read would hold up to twice the workbook for a moment.
  Result<std::string> readBack() const {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path_, ec);
    if (ec) return Status::Error(fmt::format("could not read back the workbook's temporary file: {}", ec.message()));
    std::string bytes;
    try {
      bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
      return Status::Error("out of memory reading back the workbook");
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
      return Status::Error("could not read back the workbook's temporary file");
    }
    return Result<std::string>(std::move(bytes));
  }

 private:
  static std::string asUtf8(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
  }
  fs::path folder_;
  fs::path path_;
};

enum class CellKind { Text, Time, Count, Goal };

// What each column of the report holds, in the order of headerRecord.
std::vector<CellKind> columnKinds(const ReportColumns& cols) {
  std::vector<CellKind> k(4 + cols.extraHeaders.size(), CellKind::Text);
  for (size_t d = 0; d < cols.days.size(); ++d) {
    k.push_back(CellKind::Time);
    if (cols.showDoors) {
      k.push_back(CellKind::Text);
      if (cols.doorLocation) k.push_back(CellKind::Text);
      if (cols.doorSiteID) k.push_back(CellKind::Text);
    }
    if (cols.showLastSeen) k.push_back(CellKind::Time);
  }
  k.push_back(CellKind::Count);
  k.push_back(CellKind::Goal);
  if (cols.showAvgFirstSeen) k.push_back(CellKind::Time);
  return k;
}

// libxlsxwriter's outcome as a status; the first error sticks.
struct Errors {
  lxw_error first = LXW_NO_ERROR;
  void operator()(lxw_error e) {
    if (first == LXW_NO_ERROR) first = e;
  }
};

// The workbook handle: closed (and so written) by close(), or discarded.
class Workbook {
 public:
  Workbook(const std::string& path, const std::string& tmpdir) {
    lxw_workbook_options opts = {};
    opts.constant_memory = LXW_TRUE;
    opts.tmpdir = const_cast<char*>(tmpdir.c_str());  // the writer's own row files, not the working folder
    opts.use_zip64 = LXW_TRUE;                        // a large report passes 4 GB of XML
    wb_ = workbook_new_opt(path.c_str(), &opts);
  }
  ~Workbook() {
    // An unclosed workbook still has to be freed: closing writes the file,
    // which the caller's temporary file then removes.
    if (wb_) workbook_close(wb_);
  }
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  lxw_workbook* get() const { return wb_; }
  lxw_error close() {
    lxw_workbook* wb = wb_;
    wb_ = nullptr;
    return workbook_close(wb);
  }

 private:
  lxw_workbook* wb_ = nullptr;
};

struct Formats {
  lxw_format* header = nullptr;
  lxw_format* dayHeader = nullptr;
  lxw_format* time = nullptr;
  lxw_format* missed = nullptr;
  lxw_format* label = nullptr;
};

Formats makeFormats(lxw_workbook* wb) {
  Formats f;
  f.header = workbook_add_format(wb);
  format_set_bold(f.header);
  f.dayHeader = workbook_add_format(wb);
  format_set_bold(f.dayHeader);
  format_set_align(f.dayHeader, LXW_ALIGN_LEFT);  // readable where a page cuts the group
  f.time = workbook_add_format(wb);
  format_set_num_format(f.time, "hh:mm");
  f.missed = workbook_add_format(wb);
  format_set_bg_color(f.missed, 0xFDE2E2);  // a light red
  f.label = workbook_add_format(wb);
  format_set_bold(f.label);
  return f;
}

std::string dayTitle(const CivilDate& d) { return shortEnglishWeekday(d) + " " + formatDate(d); }

// Sheet "Report". Rows go strictly in order (constant-memory mode writes
// a row out once the next one begins): the day headers, the column names,
// then the employees.
void writeReportSheet(const WorkbookInput& in, lxw_workbook* wb, const Formats& f, Errors& err) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Report");
  const ReportColumns cols = reportColumns(*in.Cfg, in.StartDate, in.GoBack);
  const std::vector<std::string> header = headerRecord(cols);
  const std::vector<CellKind> kinds = columnKinds(cols);
  std::vector<size_t> widths(header.size(), 0);
  const size_t employeeCols = 4 + cols.extraHeaders.size();
  const size_t dayWidth = cols.dayWidth();

  // Row 1: each day group's date, merged across the group.
  for (size_t d = 0; d < cols.days.size(); ++d) {
    const auto c = static_cast<lxw_col_t>(employeeCols + d * dayWidth);
    const std::string title = dayTitle(cols.days[d]);
    if (dayWidth >= 2) {
      err(worksheet_merge_range(ws, 0, c, 0, static_cast<lxw_col_t>(c + dayWidth - 1), title.c_str(), f.dayHeader));
    } else {
      err(worksheet_write_string(ws, 0, c, title.c_str(), f.dayHeader));
      widths[c] = displayLength(title);
    }
  }
  // Row 2: the column names.
  for (size_t c = 0; c < header.size(); ++c) {
    err(worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), header[c].c_str(), f.header));
    widths[c] = std::max(widths[c], displayLength(header[c]));
  }

  const uint32_t maxRows = kExcelMaxRows - 2;
  uint32_t rows = 0;
  size_t leftOut = 0;
  forEachReportRow(cols, *in.Employees, *in.Activity, in.LogSkips,
                   [&](const Employee& e, const std::string&, const std::vector<std::string>& row) {
                     if (rows == maxRows) {
                       ++leftOut;
                       return;
                     }
                     const auto r = static_cast<lxw_row_t>(2 + rows++);
                     for (size_t c = 0; c < row.size(); ++c) {
                       const std::string& v = row[c];
                       if (v.empty()) continue;
                       const auto col = static_cast<lxw_col_t>(c);
                       if (kinds[c] == CellKind::Time) {
                         if (const std::optional<int> m = clockMinutes(v)) {
                           err(worksheet_write_number(ws, r, col, *m / 1440.0, f.time));
                           continue;
                         }
                       } else if (kinds[c] == CellKind::Count) {
                         err(worksheet_write_number(ws, r, col, std::stod(v), nullptr));
                         continue;
                       }
                       FittedCell cell = fitExcelCell(v);
                       if (cell.Cut) {
                         logLine(fmt::format("⚠️ {} of {} is longer than the {} characters a cell holds: cut.",
                                             header[c], empName(&e), kExcelMaxCellChars));
                       }
                       widths[c] = std::max(widths[c], displayLength(cell.Text));
                       const bool missed = kinds[c] == CellKind::Goal && cell.Text == "No";
                       err(worksheet_write_string(ws, r, col, cell.Text.c_str(), missed ? f.missed : nullptr));
                     }
                   });
  if (leftOut > 0) {
    logLine(fmt::format("⚠️ A sheet holds {} employees at most: {} more left out of the workbook (the CSV has them).",
                        maxRows, leftOut));
  }
  logLine(fmt::format("Wrote {} data rows.", rows));

  for (size_t c = 0; c < widths.size(); ++c) {
    const size_t w = kinds[c] == CellKind::Time ? std::max<size_t>(widths[c], 5) : widths[c];
    err(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             static_cast<double>(std::min<size_t>(w, 80) + 2), nullptr));
  }
  worksheet_freeze_panes(ws, 2, static_cast<lxw_col_t>(employeeCols));
  // On paper too: landscape, and every page repeats the header rows and the
  // personnel number and last name, so a page of day columns still says
  // whose they are (all employee columns would leave room for one day).
  worksheet_set_landscape(ws);
  err(worksheet_repeat_rows(ws, 0, 1));
  err(worksheet_repeat_columns(ws, 0, 1));
  err(worksheet_autofilter(ws, 1, 0, static_cast<lxw_row_t>(1 + rows), static_cast<lxw_col_t>(header.size() - 1)));
}

// Sheet "Summary": the window, the doors, the goal and the figures of
// summarizeReport, the one count every view of the report shares.
void writeSummarySheet(const WorkbookInput& in, lxw_workbook* wb, const Formats& f, Errors& err) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Summary");
  const ReportSummary s = summarizeReport(*in.Cfg, *in.Employees, *in.Activity, in.StartDate, in.GoBack);
  lxw_row_t r = 0;
  size_t width = 0;
  auto text = [&](lxw_row_t row, lxw_col_t col, const std::string& v, lxw_format* fmt) {
    const FittedCell cell = fitExcelCell(v);
    if (col == 1) width = std::max(width, displayLength(cell.Text));
    err(worksheet_write_string(ws, row, col, cell.Text.c_str(), fmt));
  };
  auto number = [&](lxw_row_t row, int64_t v) { err(worksheet_write_number(ws, row, 1, static_cast<double>(v), nullptr)); };

  text(r, 0, "Window", f.label);
  text(r++, 1, formatDate(in.StartDate) + " to " + formatDate(in.EndDateInclusive), nullptr);
  for (size_t i = 0; i < in.Cfg->Doors.size(); ++i) {
    if (i == 0) text(r, 0, in.Cfg->Doors.size() == 1 ? "Door" : "Doors", f.label);
    text(r++, 1, in.Cfg->Doors[i], nullptr);
  }
  text(r, 0, "Goal", f.label);
  text(r++, 1, fmt::format("present on {} of {} days", s.RequiredDays, s.GoBackDays), nullptr);
  text(r, 0, "Employees", f.label);
  number(r++, s.Employees);
  text(r, 0, "Met the goal", f.label);
  number(r++, s.MetGoal);
  text(r, 0, "Did not meet the goal", f.label);
  number(r++, s.MissedGoal);
  ++r;
  text(r, 0, "Day", f.header);
  text(r++, 1, "Employees present", f.header);
  for (const DayPresence& d : s.Days) {
    text(r, 0, dayTitle(d.Day), nullptr);
    number(r++, d.Present);
  }
  err(worksheet_set_column(ws, 0, 0, 24, nullptr));
  err(worksheet_set_column(ws, 1, 1, static_cast<double>(std::min<size_t>(std::max<size_t>(width, 18), 80) + 2), nullptr));
}

}  // namespace

Result<std::string> buildReportWorkbook(const WorkbookInput& in) {
  logLine("Starting...");
  TempWorkbookFile file;
  if (Status s = file.choose(); !s.ok()) return s;
  file.removeStale();
  const std::string tmpdir = file.utf8Folder();
  Workbook wb(file.utf8Path(), tmpdir);
  if (!wb.get()) return Status::Error(fmt::format("could not start the workbook in {}", tmpdir));

  const std::string comments = fmt::format("Written by Marvok Connect v{}", appVersion);
  lxw_doc_properties props = {};
  props.title = const_cast<char*>(in.Title.c_str());
  props.company = const_cast<char*>(in.CustomerName.c_str());
  props.comments = const_cast<char*>(comments.c_str());
  props.created = in.Created;
  Errors err;
  err(workbook_set_properties(wb.get(), &props));
  err(workbook_set_custom_property_string(wb.get(), "Generator", fmt::format("Marvok Connect {}", appVersion).c_str()));

  const Formats f = makeFormats(wb.get());
  writeReportSheet(in, wb.get(), f, err);
  writeSummarySheet(in, wb.get(), f, err);
  if (err.first != LXW_NO_ERROR) return Status::Error(fmt::format("workbook cell: {}", lxw_strerror(err.first)));
  if (const lxw_error e = wb.close(); e != LXW_NO_ERROR) {
    return Status::Error(fmt::format("writing the workbook in {}: {}", tmpdir, lxw_strerror(e)));
  }
  Result<std::string> bytes = file.readBack();
  if (bytes.ok()) logLine(fmt::format("Finished building the workbook ({} bytes).", bytes.value().size()));
  return bytes;
}

}  // namespace marvok
