// The Windows way of replacing the report: the same bytes as on Linux, the
// old report swapped out whole, and Windows' own words when it fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "report/report_file.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

TEST(ReportFileWindows, BytesAreWrittenAsTheyAreAndReplaceTheOldReport) {
  testing::TempDir dir;
  dir.write("r.csv", std::string(10000, 'x'));
  const std::string bytes = "a;b\n\"x;\r\ny\";\xC3\xA9\n";  // "\n" stays "\n"; a field's CR LF stays CR LF
  ASSERT_TRUE(writeReportFile(dir.file("r.csv"), bytes).ok());
  EXPECT_EQ(dir.read("r.csv"), bytes);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"r.csv"});
}

TEST(ReportFileWindows, AReportHeldOpenElsewhereStaysWholeAndTheFailureSaysWhy) {
  // A spreadsheet program that has yesterday's run's report open keeps
  // Windows from replacing it; the old report must stay as it was.
  testing::TempDir dir;
  dir.write("r.csv", "old\n");
  HANDLE reader = CreateFileW(fs::path(dir.file("r.csv")).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const Status s = writeReportFile(dir.file("r.csv"), "new\n");
  CloseHandle(reader);
  ASSERT_FALSE(s.ok());
  // Windows names the target in use as access denied (Wine and NTFS alike);
  // a sharing violation would be as good a reason.
  const std::string prefix = "replace " + dir.file("r.csv") + ": ";
  EXPECT_TRUE(s.message() == prefix + systemErrorText(ERROR_ACCESS_DENIED) ||
              s.message() == prefix + systemErrorText(ERROR_SHARING_VIOLATION))
      << s.message();
  EXPECT_EQ(dir.read("r.csv"), "old\n");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"r.csv"});
  // Once it is closed, the next run replaces it.
  ASSERT_TRUE(writeReportFile(dir.file("r.csv"), "new\n").ok());
  EXPECT_EQ(dir.read("r.csv"), "new\n");
}

TEST(ReportFileWindows, FailureNamesTheFileWithWindowsReasonAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const std::string path = dir.file("2025-03-04-DoorActivityReport.csv");
  ASSERT_TRUE(fs::create_directory(path));
  Status s = writeReportFile(path, "a;b\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "replace " + path + ": " + systemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"2025-03-04-DoorActivityReport.csv"});

  const std::string nowhere = dir.file("missing/r.csv");
  s = writeReportFile(nowhere, "a;b\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "create temporary file for " + nowhere + ": " + systemErrorText(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace marvok
