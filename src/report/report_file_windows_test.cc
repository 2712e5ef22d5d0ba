// The Windows way of replacing the report: the same bytes as on Linux, the
// old report swapped out whole, and Windows' own words when it fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "report/replace_retry_windows.h"
#include "report/report_file.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

namespace fs = std::filesystem;

TEST(ReportFileWindows, BytesAreWrittenAsTheyAreAndReplaceTheOldReport) {
  testing::TempDir dir;
  dir.write("r.csv", std::string(10000, 'x'));
  const std::string bytes = "a;b\n\"x;\r\ny\";\xC3\xA9\n";  // "\n" stays "\n"; a field's CR LF stays CR LF
  ASSERT_TRUE(writeReportFile(dir.file("r.csv"), bytes).ok());
  EXPECT_EQ(dir.read("r.csv"), bytes);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"r.csv"});
}

// Opens `path` as a virus scanner or a spreadsheet does: for reading,
// without letting anyone delete or rename it.
HANDLE holdOpen(const std::string& path) {
  return CreateFileW(fs::path(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD WINAPI closeAfterASecond(void* handle) {
  Sleep(1000);
  CloseHandle(static_cast<HANDLE>(handle));
  return 0;
}

TEST(ReportFileWindows, AReportHeldOpenForAMomentIsReplacedOnceItIsReleased) {
  testing::TempDir dir;
  dir.write("r.csv", "old\n");
  HANDLE reader = holdOpen(dir.file("r.csv"));
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // The other program lets go a second later, while the write waits.
  HANDLE releaser = CreateThread(nullptr, 0, closeAfterASecond, reader, 0, nullptr);
  ASSERT_NE(releaser, nullptr);
  const Status s = writeReportFile(dir.file("r.csv"), "new\n");
  WaitForSingleObject(releaser, INFINITE);
  CloseHandle(releaser);
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(dir.read("r.csv"), "new\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"r.csv"});
}

// Starts cmd.exe suspended: a process that runs until it is ended.
PROCESS_INFORMATION startSuspended() {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"cmd.exe /c exit 0";
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi)) {
    pi.hProcess = nullptr;
  }
  return pi;
}

void endProcess(const PROCESS_INFORMATION& pi) {
  TerminateProcess(pi.hProcess, 1);
  WaitForSingleObject(pi.hProcess, INFINITE);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
}

TEST(ReportFileWindows, TemporaryFilesOfKilledRunsAreRemovedButNotThoseOfARunningOne) {
  testing::TempDir dir;
  const PROCESS_INFORMATION killedRun = startSuspended();
  const PROCESS_INFORMATION runningRun = startSuspended();
  ASSERT_NE(killedRun.hProcess, nullptr);
  ASSERT_NE(runningRun.hProcess, nullptr);
  endProcess(killedRun);  // its id is free once no handle to it is left
  const std::string killed = ".2025-03-03-DoorActivityReport.csv.tmp-" + std::to_string(killedRun.dwProcessId) + "-0";
  const std::string busy = ".2025-03-04-DoorActivityReport.csv.tmp-" + std::to_string(runningRun.dwProcessId) + "-0";
  const std::string other = ".config.yaml.tmp-" + std::to_string(killedRun.dwProcessId) + "-0";
  for (const auto& name : {killed, busy, other}) dir.write(name, "partial");
  const Status s = writeReportFile(dir.file("2025-03-04-DoorActivityReport.csv"), "a;b\n");
  endProcess(runningRun);
  ASSERT_TRUE(s.ok()) << s.message();
  std::vector<std::string> got = dir.names();
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = {busy, other, "2025-03-04-DoorActivityReport.csv"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST(ReportFileWindows, AReportHeldOpenElsewhereStaysWholeAndTheFailureSaysWhy) {
  // A spreadsheet program that keeps yesterday's run's report open keeps
  // Windows from replacing it, also after the tries; the old report must
  // stay as it was.
  testing::TempDir dir;
  dir.write("r.csv", "old\n");
  HANDLE reader = holdOpen(dir.file("r.csv"));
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
  EXPECT_EQ(dir.names(), std::vector<std::string>{"r.csv"});
  // Once it is closed, the next run replaces it.
  ASSERT_TRUE(writeReportFile(dir.file("r.csv"), "new\n").ok());
  EXPECT_EQ(dir.read("r.csv"), "new\n");
}

TEST(ReportFileWindows, OnlyAFileHeldByAnotherProgramIsWaitedFor) {
  // Tried again for 10 s: a scanner or a spreadsheet holding the new or the
  // old report. Given up at once: what waiting does not mend.
  constexpr DWORD kFile = FILE_ATTRIBUTE_ARCHIVE;
  constexpr DWORD kFolder = FILE_ATTRIBUTE_DIRECTORY;
  constexpr DWORD kNothing = INVALID_FILE_ATTRIBUTES;
  struct Case {
    DWORD err;
    DWORD target;
    bool mayPass;
  } cases[] = {
      {ERROR_SHARING_VIOLATION, kFile, true},   // the temporary file opened by a scanner
      {ERROR_ACCESS_DENIED, kFile, true},       // the old report open in a spreadsheet
      {ERROR_LOCK_VIOLATION, kFile, true},      // a range of it locked
      {ERROR_SHARING_VIOLATION, kNothing, true},
      {ERROR_ACCESS_DENIED, kFolder, false},    // a folder in the report's place
      {ERROR_SHARING_VIOLATION, kFolder, false},
      {ERROR_PATH_NOT_FOUND, kNothing, false},  // the working folder is gone
      {ERROR_DISK_FULL, kFile, false},
      {ERROR_WRITE_PROTECT, kFile, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(replaceMayPass(c.err, c.target), c.mayPass) << "error " << c.err << ", attributes " << c.target;
  }
}

TEST(ReportFileWindows, FailureNamesTheFileWithWindowsReasonAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const std::string path = dir.file("2025-03-04-DoorActivityReport.csv");
  ASSERT_TRUE(fs::create_directory(path));
  Status s = writeReportFile(path, "a;b\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "replace " + path + ": " + systemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"2025-03-04-DoorActivityReport.csv"});

  const std::string nowhere = dir.file("missing/r.csv");
  s = writeReportFile(nowhere, "a;b\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "create temporary file for " + nowhere + ": " + systemErrorText(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace marvok
