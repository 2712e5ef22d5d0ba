/*
 * Checks the stamp format, the log file's contents over two runs, and the startup banner's layout.
 * The log is process-wide state, so the file test closes it after each run, before reading the
 * file back.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "support/temp_dir.h"

namespace marvok {
namespace {

TEST(RunLog, TimestampHasMillisecondsCutNotRounded) {
  // The expected texts are UTC, so the zone is pinned; tzset makes the C library take up the
  // change.
  setenv("TZ", "UTC", 1);
  tzset();
  using namespace std::chrono;
  const system_clock::time_point base{seconds(1735689599)};  // 2024-12-31 23:59:59 UTC
  EXPECT_EQ(formatLogTimestamp(base), "2024-12-31 23:59:59.000");
  EXPECT_EQ(formatLogTimestamp(base + microseconds(999999)), "2024-12-31 23:59:59.999");
  // 1500 microseconds are 1.5 ms, cut to 001.
  EXPECT_EQ(formatLogTimestamp(base + microseconds(1500)), "2024-12-31 23:59:59.001");
  unsetenv("TZ");
  tzset();
}

TEST(RunLog, OneStampedLinePerMessageAndANewLogPerRun) {
  testing::TempDir dir;
  const std::string path = dir.file(kLogFileName);
  ASSERT_TRUE(openLogFile(path).ok());
  logToFile("first run");
  closeLogFile();

  ASSERT_TRUE(openLogFile(path).ok());
  logToFile("Generated SQL:\nSELECT 1\nFROM t;");
  logToFile("done");
  closeLogFile();

  const std::string text = dir.read(kLogFileName);
  const std::regex want(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] Generated SQL:\nSELECT 1\nFROM t;\n)"
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] done\n)");
  // regex_match must cover the whole text, so a leftover "first run" line would fail it.
  EXPECT_TRUE(std::regex_match(text, want)) << text;
}

TEST(RunLog, BannerIsSixArtLinesAndTheVersionLine) {
  std::ostringstream out;
  printStartupBanner(out);
  std::istringstream lines(out.str());
  std::vector<std::string> all;
  for (std::string l; std::getline(lines, l);) all.push_back(l);
  // An empty line, six art lines, the version, the dashes and a closing empty line make ten.
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all[0], "");
  for (int i = 1; i <= 6; ++i) {
    // Count code points, not bytes: the art is box-drawing characters.
    size_t chars = 0;
    // UTF-8 continuation bytes have the top bits 10, so only each character's first byte counts.
    for (unsigned char c : all[i]) chars += (c & 0xC0) != 0x80;
    EXPECT_GE(chars, 48u) << i;
    EXPECT_LE(chars, 50u) << i;
  }
  EXPECT_EQ(all[7], "   Connect Pellago - AEOS Report Generator v1.4.0");
  EXPECT_EQ(all[8], std::string(53, '-'));
  EXPECT_EQ(all[9], "");
}

}  // namespace
}  // namespace marvok
