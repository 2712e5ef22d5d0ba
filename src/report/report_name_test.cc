// Which names are report files and temporary report files, in both forms a
// file name takes: bytes (Linux) and wide units (Windows, where a name need
// not be valid UTF-16). The wide form is tested here because Windows, and
// Wine, cannot be made to hold a folder with such a name in a test.
#include "report/report_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace marvok {
namespace {

// The same ASCII name in the wide form.
std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(ReportName, DateOfAReportFileInBothForms) {
  struct Case { const char* name; std::optional<CivilDate> date; };
  const Case cases[] = {
      {"2025-03-04-DoorActivityReport.csv", CivilDate{2025, 3, 4}},
      {"2024-02-29-DoorActivityReport.csv", CivilDate{2024, 2, 29}},
      {"2000-02-29-DoorActivityReport.csv", CivilDate{2000, 2, 29}},
      {"1999-12-31-DoorActivityReport.csv", CivilDate{1999, 12, 31}},
      {"2025-02-29-DoorActivityReport.csv", std::nullopt},  // no such day
      {"1900-02-29-DoorActivityReport.csv", std::nullopt},
      {"2026-04-31-DoorActivityReport.csv", std::nullopt},
      {"2025-13-01-DoorActivityReport.csv", std::nullopt},
      {"2025-00-10-DoorActivityReport.csv", std::nullopt},
      {"2025-03-00-DoorActivityReport.csv", std::nullopt},
      {"2025-3-04-DoorActivityReport.csv", std::nullopt},
      {"2025-03-4-DoorActivityReport.csv", std::nullopt},
      {"+025-03-04-DoorActivityReport.csv", std::nullopt},
      {"2025_03_04-DoorActivityReport.csv", std::nullopt},
      {"2025-03-04-dooractivityreport.csv", std::nullopt},  // exactly the name a run writes
      {"2025-03-04-DoorActivityReport.CSV", std::nullopt},
      {"2025-03-04-DoorActivityReport.csv.bak", std::nullopt},
      {"Copy of 2025-03-04-DoorActivityReport.csv", std::nullopt},
      {" 2025-03-04-DoorActivityReport.csv", std::nullopt},
      {".2025-03-04-DoorActivityReport.csv.tmp-12-0", std::nullopt},
      {"2025-03-04-DoorActivityReport", std::nullopt},
      {"2025-03-04-DoorActivityReport.xlsx", CivilDate{2025, 3, 4}},  // the workbook, by the same rules
      {"2025-02-29-DoorActivityReport.xlsx", std::nullopt},
      {"2025-03-04-DoorActivityReport.XLSX", std::nullopt},
      {"2025-03-04-DoorActivityReport.xls", std::nullopt},
      {"2025-03-04-DoorActivityReport.xlsx.bak", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reportFileDate(std::string_view(c.name)), c.date) << c.name;
    EXPECT_EQ(reportFileDate(std::wstring_view(wide(c.name))), c.date) << c.name;
    if (c.date) {
      const bool workbook = std::string_view(c.name).ends_with(".xlsx");
      EXPECT_EQ(workbook ? workbookFileName(*c.date) : reportFileName(*c.date), c.name);
    }
  }
}

TEST(ReportName, TemporaryFileOwnerInBothForms) {
  struct Case { const char* name; unsigned long owner; };
  const Case cases[] = {
      {".2025-03-04-DoorActivityReport.csv.tmp-4711-0", 4711},
      {".2025-03-04-DoorActivityReport.xlsx.tmp-4711-3", 4711},
      {".2025-03-04-DoorActivityReport.csv.tmp-4711-99", 4711},
      {".2025-03-04-DoorActivityReport.csv.tmp-4711", 0},
      {".2025-03-04-DoorActivityReport.csv.tmp--0", 0},
      {".2025-03-04-DoorActivityReport.csv.tmp-4711-", 0},
      {".2025-03-04-DoorActivityReport.csv.tmp-47x1-0", 0},
      {".2025-03-04-DoorActivityReport.csv.tmp-4711-0-1", 0},
      {".2025-03-04-DoorActivityReport.csv.tmp-99999999999999999999999-0", 0},
      {"2025-03-04-DoorActivityReport.csv.tmp-4711-0", 0},  // not hidden
      {".config.yaml.tmp-4711-0", 0},
      {".x-DoorActivityReport.csv.tmp-4711-0", 0},  // only a report's own name
      {".2025-02-30-DoorActivityReport.csv.tmp-4711-0", 0},
      {".tmp-4711-0", 0},
      {".", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(temporaryReportOwner(std::string_view(c.name)), c.owner) << c.name;
    EXPECT_EQ(temporaryReportOwner(std::wstring_view(wide(c.name))), c.owner) << c.name;
  }
}

TEST(ReportName, WideNamesThatAreNoValidTextAreNotOurs) {
  // A lone surrogate anywhere: the name is not a report's and not a
  // temporary report file's, and looking at it is no error.
  const wchar_t lone[] = {0xD800, 0xDC00, 0xDBFF};
  for (wchar_t unit : lone) {
    SCOPED_TRACE(static_cast<unsigned>(unit));
    const std::wstring report = L"2025-03-04-DoorActivityReport.csv";
    for (size_t at : {size_t{0}, size_t{3}, size_t{5}, size_t{10}, report.size()}) {
      std::wstring replaced = report;
      if (at < replaced.size()) {
        replaced[at] = unit;
      } else {
        replaced += unit;
      }
      EXPECT_EQ(reportFileDate(std::wstring_view(replaced)), std::nullopt) << at;
      EXPECT_EQ(temporaryReportOwner(std::wstring_view(L"." + replaced + L".tmp-4711-0")), 0u) << at;
    }
    EXPECT_EQ(temporaryReportOwner(std::wstring_view(L".2025-03-04-DoorActivityReport.csv.tmp-47" + std::wstring(1, unit) +
                                                     L"11-0")),
              0u);
    EXPECT_EQ(reportFileDate(std::wstring_view(std::wstring(1, unit))), std::nullopt);
  }
  // Digits of other scripts are no date.
  EXPECT_EQ(reportFileDate(std::wstring_view(L"\uFF12025-03-04-DoorActivityReport.csv")), std::nullopt);
  // And in bytes, a name that is no UTF-8 either.
  EXPECT_EQ(reportFileDate(std::string_view("2025-03-0\xB4-DoorActivityReport.csv")), std::nullopt);
  EXPECT_EQ(temporaryReportOwner(std::string_view(".2025-03-04-DoorActivityReport.csv.tmp-\xFF-0")), 0u);
}

}  // namespace
}  // namespace marvok
