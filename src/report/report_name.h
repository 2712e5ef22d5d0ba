// The names of the report files and of the temporary files a run writes them
// through, matched on the system's own form of a file name: bytes on Linux,
// UTF-16 code units on Windows. A name is never converted before it is
// matched, so a name that is no valid text (a lone surrogate on Windows) is
// simply not one of ours instead of an error that stops the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/timepoint.h"

namespace marvok {

inline constexpr std::string_view kReportSuffix = "-DoorActivityReport.csv";
inline constexpr std::string_view kWorkbookSuffix = "-DoorActivityReport.xlsx";

// "YYYY-MM-DD-DoorActivityReport.csv" for the report day.
std::string reportFileName(const CivilDate& day);
// "YYYY-MM-DD-DoorActivityReport.xlsx": the same report as a workbook.
std::string workbookFileName(const CivilDate& day);

// The date of a report file's name, exactly "YYYY-MM-DD-DoorActivityReport.csv"
// or "YYYY-MM-DD-DoorActivityReport.xlsx" with a day that exists; nullopt for
// any other name. Both formats are kept and deleted by the same rules.
std::optional<CivilDate> reportFileDate(std::string_view name);
std::optional<CivilDate> reportFileDate(std::wstring_view name);

// The process id in ".<report file name>.tmp-PID-N", the name a run gives the
// temporary file of its report; 0 for any other name.
unsigned long temporaryReportOwner(std::string_view name);
unsigned long temporaryReportOwner(std::wstring_view name);

}  // namespace marvok
