#include "report/report_workbook.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/log.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

// A value longer than a cell holds is cut with one warning naming the
// employee and the column, the workbook is still written, and its
// temporary file is gone afterwards.
TEST(ReportWorkbook, ALongValueIsCutWithOneWarningAndNoTemporaryFileStays) {
  testing::TempDir dir;
  // What a killed run left (a process id that cannot run), and a name that is not ours.
  const std::filesystem::path tmp = std::filesystem::temp_directory_path();
  const std::filesystem::path stale = tmp / "marvok-workbook-4000000000-00aa.xlsx";
  const std::filesystem::path other = tmp / "marvok-workbook-notes.txt";
  std::ofstream(stale) << "PK";
  std::ofstream(other) << "x";
  ASSERT_TRUE(openLogFile(dir.file("log.txt")).ok());
  Config cfg;
  cfg.Query.RequiredDays = 1;
  cfg.Doors = {"Main"};
  EmployeeMap employees;
  ActivityMap activity;
  auto e = std::make_shared<Employee>();
  e->ObjectID = "1";
  e->Fields = {{"personnelnr", "P1"}, {"lastname", "Long"}, {"initials", "A."}, {"unit", std::string(40000, 'u')}};
  employees["1"] = e;
  EmployeeActivity& a = activity["1"];
  a.EmployeeID = "1";
  a.Details = e;
  DailyActivity d;
  d.Present = true;
  a.ActivityData[CivilDate{2025, 3, 3}] = d;

  WorkbookInput in;
  in.Cfg = &cfg;
  in.Employees = &employees;
  in.Activity = &activity;
  in.StartDate = {2025, 3, 3};
  in.EndDateInclusive = {2025, 3, 3};
  in.GoBack = 1;
  in.Title = "T";
  in.CustomerName = "C";
  Result<std::string> book = buildReportWorkbook(in);
  closeLogFile();
  ASSERT_TRUE(book.ok()) << book.status().message();
  EXPECT_EQ(book.value().substr(0, 4), std::string("PK\x03\x04", 4));
  const std::string log = dir.read("log.txt");
  const std::string warning = "⚠️ Unit of Long, A. is longer than the 32767 characters a cell holds: cut.";
  ASSERT_NE(log.find(warning), std::string::npos) << log;
  EXPECT_EQ(log.find(warning, log.find(warning) + 1), std::string::npos);
  const std::string ours = "marvok-workbook-" + std::to_string(getpid()) + "-";
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
    EXPECT_NE(entry.path().filename().string().rfind(ours, 0), 0u) << entry.path();
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_TRUE(std::filesystem::exists(other));
  std::filesystem::remove(other);
}

}  // namespace
}  // namespace marvok
