// The run log on Windows: other programs can read it while the run writes
// it, each message arrives whole, and lines end in "\n" as on Linux.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "base/log.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

// Everything a second program reading the file sees now.
std::string readShared(HANDLE h) {
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  std::string all;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) all.append(buf, n);
  return all;
}

TEST(RunLogWindows, AnotherProgramReadsEachWholeLineWhileTheRunWrites) {
  testing::TempDir dir;
  const std::string path = dir.file(kLogFileName);
  ASSERT_TRUE(openLogFile(path).ok());
  HANDLE reader = CreateFileW(std::filesystem::path(path).wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();

  logToFile("Generated SQL:\nSELECT 1");
  const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";
  std::string seen = readShared(reader);
  EXPECT_TRUE(std::regex_match(seen, std::regex(stamp + "Generated SQL:\nSELECT 1\n"))) << seen;
  logToFile("Vergaderzaal \xE2\x80\x93 Zuid");
  seen = readShared(reader);
  EXPECT_TRUE(std::regex_match(seen, std::regex(stamp + "Generated SQL:\nSELECT 1\n" + stamp +
                                                "Vergaderzaal \xE2\x80\x93 Zuid\n")))
      << seen;
  closeLogFile();
  CloseHandle(reader);

  // A new run starts a new log.
  ASSERT_TRUE(openLogFile(path).ok());
  logToFile("second run");
  closeLogFile();
  EXPECT_TRUE(std::regex_match(dir.read(kLogFileName), std::regex(stamp + "second run\n")));
}

}  // namespace
}  // namespace marvok
