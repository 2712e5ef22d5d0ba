// Which reports a run deletes under report.keepdays, and that nothing but a
// regular file named exactly like an old report is ever touched.
#include "report/report_retention.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

namespace fs = std::filesystem;

TEST(ReportRetention, PastKeepingIsMoreThanKeepDaysBeforeTheRunsDate) {
  struct Case { CivilDate file; CivilDate run; int64_t keep; bool past; };
  const Case cases[] = {
      {{2025, 2, 2}, {2025, 3, 4}, 30, false},  // exactly 30 days before: kept
      {{2025, 2, 1}, {2025, 3, 4}, 30, true},
      {{2025, 3, 3}, {2025, 3, 4}, 1, false},
      {{2025, 3, 2}, {2025, 3, 4}, 1, true},
      {{2025, 3, 4}, {2025, 3, 4}, 1, false},   // the run's own report
      {{2025, 3, 9}, {2025, 3, 4}, 1, false},   // later than a --date run: never
      {{2024, 2, 29}, {2024, 3, 1}, 1, false},  // across a leap day
      {{2024, 2, 28}, {2024, 3, 1}, 1, true},
      {{2015, 3, 7}, {2025, 3, 4}, 3650, false},
      {{2015, 3, 6}, {2025, 3, 4}, 3650, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPastKeeping(c.file, c.run, c.keep), c.past) << formatDate(c.file) << " on " << formatDate(c.run);
  }
  EXPECT_EQ(firstDayKept({2025, 3, 4}, 30), (CivilDate{2025, 2, 2}));
}

TEST(ReportRetention, OnlyRegularFilesNamedLikeAnOldReportAreDeleted) {
  testing::TempDir dir;
  testing::TempDir elsewhere;  // a link's target and the run log live here
  ASSERT_TRUE(openLogFile(elsewhere.file("log.txt")).ok());
  // Run date 2025-03-04, keepdays 30: dated before 2025-02-02 is old.
  // Workbooks go by the same rules as the CSV files.
  const std::vector<std::string> deleted = {"2024-12-31-DoorActivityReport.csv", "2025-01-31-DoorActivityReport.csv",
                                            "2025-01-31-DoorActivityReport.xlsx", "2025-02-01-DoorActivityReport.csv"};
  const std::vector<std::string> keptFiles = {
      "2025-02-02-DoorActivityReport.csv",      // 30 days old
      "2025-02-02-DoorActivityReport.xlsx",
      "2025-01-01-DoorActivityReport.xls",
      "2025-03-04-DoorActivityReport.csv",      // the run's own
      "2025-03-10-DoorActivityReport.csv",      // later than the run's date
      "2025-02-30-DoorActivityReport.csv",      // no such day
      "2025-01-01-dooractivityreport.csv",      // not the name a run writes
      "2025-01-01-DoorActivityReport.csv.bak",
      "old 2025-01-01-DoorActivityReport.csv",
      ".2025-01-01-DoorActivityReport.csv.tmp-1-0",
      "marvok-log.txt",
      "config.yaml",
  };
  for (const auto& n : deleted) dir.write(n, "old\n");
  for (const auto& n : keptFiles) dir.write(n, "keep\n");
  // Named like old reports, but a folder and links: left alone, never followed.
  fs::create_directory(dir.file("2025-01-02-DoorActivityReport.csv"));
  dir.write("2025-01-02-DoorActivityReport.csv/inside.txt", "x");
  elsewhere.write("2025-01-03-DoorActivityReport.csv", "target\n");
  fs::create_symlink(elsewhere.file("2025-01-03-DoorActivityReport.csv"), dir.file("2025-01-03-DoorActivityReport.csv"));
  fs::create_symlink(elsewhere.file("nothing"), dir.file("2025-01-04-DoorActivityReport.csv"));
  std::vector<std::string> want = keptFiles;
  for (const char* n : {"2025-01-02-DoorActivityReport.csv", "2025-01-03-DoorActivityReport.csv",
                        "2025-01-04-DoorActivityReport.csv"})
    want.push_back(n);
  std::sort(want.begin(), want.end());

  Result<OldReports> found = findOldReports(dir.path(), {2025, 3, 4}, 30);
  ASSERT_TRUE(found.ok()) << found.status().message();
  EXPECT_EQ(found.value().Names, deleted);  // oldest first
  EXPECT_EQ(found.value().NotFiles, 3);

  const RetentionOutcome o = removeOldReports(dir.path(), {2025, 3, 4}, 30);
  closeLogFile();
  EXPECT_EQ(o.Deleted, 4);
  EXPECT_EQ(o.Failed, 0);
  EXPECT_FALSE(o.Warning);
  EXPECT_EQ(o.Summary,
            "✅ Old reports: 4 deleted (dated before 2025-02-02; report.keepdays: 30). 3 entries named like an old "
            "report left alone: not a regular file (a link or a folder).");
  EXPECT_EQ(dir.names(), want);
  EXPECT_EQ(elsewhere.read("2025-01-03-DoorActivityReport.csv"), "target\n");
  EXPECT_EQ(dir.read("2025-01-02-DoorActivityReport.csv/inside.txt"), "x");
  const std::string log = elsewhere.read("log.txt");
  for (const auto& n : deleted) {
    EXPECT_NE(log.find("]   [removeOldReports] Deleted " + n + "\n"), std::string::npos) << log;
  }
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 5) << log;  // four files and the summary

  // Nothing old is left: a second run deletes nothing and says so.
  EXPECT_EQ(removeOldReports(dir.path(), {2025, 3, 4}, 30).Summary,
            "Old reports: none to delete (dated before 2025-02-02; report.keepdays: 30). 3 entries named like an old "
            "report left alone: not a regular file (a link or a folder).");
  EXPECT_EQ(dir.names(), want);
}

TEST(ReportRetention, AFolderThatCannotBeListedIsAWarning) {
  testing::TempDir dir;
  const std::string missing = dir.file("gone");
  EXPECT_FALSE(findOldReports(missing, {2025, 3, 4}, 30).ok());
  const RetentionOutcome o = removeOldReports(missing, {2025, 3, 4}, 30);
  EXPECT_TRUE(o.Warning);
  EXPECT_EQ(o.Summary, "⚠️ Old reports not deleted: list " + missing +
                           ": No such file or directory (dated before 2025-02-02; report.keepdays: 30)");
}

}  // namespace
}  // namespace marvok
