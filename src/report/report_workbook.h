// The report as an Excel workbook (.xlsx): sheet "Report" with the CSV's
// rows, order and columns as typed cells, and sheet "Summary" with the
// report's figures. Written by libxlsxwriter in its constant-memory mode,
// so the writer's own memory does not grow with the rows.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/status.h"
#include "base/timepoint.h"
#include "config/config.h"

namespace marvok {

inline constexpr const char* kWorkbookContentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

struct WorkbookInput {
  const Config* Cfg = nullptr;
  const EmployeeMap* Employees = nullptr;
  const ActivityMap* Activity = nullptr;
  CivilDate StartDate;
  CivilDate EndDateInclusive;
  int GoBack = 0;            // the validated gobackdays
  std::string Title;         // the e-mail's subject
  std::string CustomerName;  // the document's company
  std::time_t Created = 0;   // the run's time
  bool LogSkips = false;     // warn about the employees left out (when no CSV did)
};

// The workbook's bytes. libxlsxwriter writes only to a file: the workbook
// goes to a temporary file in the system's temporary folder (never the
// working folder, where a half-written report must not appear), is read
// back and removed. A value longer than a cell holds is cut, and rows
// beyond a sheet's last are left out, each with a run-log warning.
// REQUIRES: every pointer of `in` is set; in.GoBack >= 1.
Result<std::string> buildReportWorkbook(const WorkbookInput& in);

}  // namespace marvok
