// The built program run as a scheduler runs it: a process in its working
// folder, in a zone that is not UTC, judged only by its exit status and what
// it writes on standard output and standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <fmt/format.h>

#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifdef MARVOK_TDS_TEST_SERVER

namespace marvok {
namespace {

using testing::ProcessOptions;
using testing::ProcessResult;
using testing::TempDir;

// Nine hours from UTC all year round: a stamp written in UTC cannot pass.
constexpr const char* kZone = "Asia/Tokyo";

const char* kSite = R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NOT NULL, removaldate datetime NULL);
CREATE TABLE carrier (objectid bigint NOT NULL, personnelnr nvarchar(20) NULL, lastname nvarchar(100) NULL,
                      initials nvarchar(20) NULL, unit nvarchar(50) NULL, removaldate datetime NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);
INSERT INTO entrance (objectid, name, removaldate) VALUES (1, N'Main', NULL);
)";

// What the program prints first, whatever happens next.
std::string banner() {
  TempDir dir;
  EXPECT_TRUE(openLogFile(dir.file("banner-log.txt")).ok());
  std::ostringstream out;
  printStartupBanner(out);
  closeLogFile();
  return out.str();
}

ProcessResult runProgram(const TempDir& dir) {
  return testing::runProcess({MARVOK_REPORT_BIN}, ProcessOptions{dir.path(), {std::string("TZ=") + kZone}, ""},
                             std::chrono::seconds(120));
}

// The local times (in kZone) from `from` to `to`, formatted as `format`.
std::vector<std::string> localTimes(std::time_t from, std::time_t to, const char* format) {
  testing::ScopedTZ tz(kZone);
  std::vector<std::string> out;
  for (std::time_t t = from; t <= to; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    out.emplace_back(buf);
  }
  return out;
}

bool oneOf(const std::string& s, const std::vector<std::string>& options) {
  for (const auto& o : options)
    if (s == o) return true;
  return false;
}

TEST(ReportProcess, CompletedRunExitsZeroAndPrintsOnlyItsConsoleLines) {
  TempDir dir;
  dir.write("site.sql", kSite);
  testing::CheckedServerProcess db;
  std::string error;
  ASSERT_TRUE(db.Start({MARVOK_TDS_TEST_SERVER, "--data", dir.file("site.sql"), "--user", "marvok", "--password",
                        "db-pw-1"},
                       ProcessOptions{}, &error))
      << error;
  testing::ServerProcess smtp;
  ASSERT_TRUE(smtp.Start({"/usr/bin/python3", std::string(MARVOK_SOURCE_DIR) + "/testing/smtp/smtp_test_server.py",
                          "--ext", "AUTH PLAIN", "--capture-dir", dir.path()},
                         ProcessOptions{}, &error))
      << error;
  dir.write("config.yaml", fmt::format("database:\n  connectionstring: \"Driver=FreeTDS;Server=127.0.0.1;Port={};"
                                       "Database=aeosdb;UID=marvok;PWD=db-pw-1;TDS_Version=7.4\"\n"
                                       "query: {{gobackdays: 2, requireddays: 1}}\ndoors: [Main]\n"
                                       "smtp: {{smtphost: 127.0.0.1, smtpport: {}, smtpuser: u, smtppass: p, "
                                       "sendfrom: r@site.example, sendto: boss@site.example}}\n",
                                       db.port(), smtp.port()));

  const std::time_t before = std::time(nullptr);
  const ProcessResult r = runProgram(dir);
  const std::time_t after = std::time(nullptr);

  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The report is named after today's date where the program runs.
  std::vector<std::string> wanted;
  for (const std::string& day : localTimes(before, after, "%Y-%m-%d")) {
    wanted.push_back(banner() + "📄 Saved: " + day + "-DoorActivityReport.csv\n" +
                     "📧 E-mail sent with attachment to: boss@site.example\n\n✅ Processing complete.\n");
  }
  EXPECT_TRUE(oneOf(r.out, wanted)) << r.out;
  EXPECT_FALSE(dir.read("message-1.eml").empty());
}

TEST(ReportProcess, FatalConfigurationErrorExitsOneWithALocalTimeStampOnStandardError) {
  // Anchors that each merge the two before them, forty levels deep: decoded
  // at once, then stopped by the missing database.
  std::string ladder = "query:\n  <<:\n    - &a0 {gobackdays: 5}\n    - &b0 {requireddays: 2}\n";
  for (int i = 1; i <= 40; ++i)
    ladder += fmt::format("    - &a{0} {{<<: [*a{1}, *b{1}]}}\n    - &b{0} {{<<: [*b{1}, *a{1}]}}\n", i, i - 1);

  struct Case { const char* name; std::string config, message; };
  const Case cases[] = {
      {"mapping that merges itself", "query: &q\n  gobackdays: 7\n  <<: *q\n",
       "❌ Fatal error loading config: error decoding config YAML from 'config.yaml': "
       "yaml: line 3: anchor 'q' value contains itself\n"},
      {"forty levels of merges", ladder,
       "❌ Fatal error loading config: database 'connectionstring' missing in config\n"
       "💡 the 'database:' section is missing: add it with connectionstring under it (packaging/config.sample.yaml "
       "shows every key)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("config.yaml", c.config);
    const std::time_t before = std::time(nullptr);
    const ProcessResult r = runProgram(dir);
    const std::time_t after = std::time(nullptr);

    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, banner());
    std::vector<std::string> wanted;
    for (const std::string& stamp : localTimes(before, after, "%Y/%m/%d %H:%M:%S"))
      wanted.push_back(stamp + " " + c.message);
    EXPECT_TRUE(oneOf(r.err, wanted)) << r.err << "expected in " << kZone << ": " << wanted.front();
  }
}

// JOURNAL_STREAM names the stream systemd connected to the journal: only
// that stream's lines get the priority prefix (here standard error, not
// standard output), and a stream that is something else gets none.
TEST(ReportProcess, OnlyTheStreamJournalStreamNamesGetsPriorityPrefixes) {
  TempDir dir;
  dir.write("config.yaml", "query:\n  gobackdays: 7\n");
  dir.write("stderr.txt", "");
  struct stat st {};
  ASSERT_EQ(stat(dir.file("stderr.txt").c_str(), &st), 0);
  const std::string journal = fmt::format("JOURNAL_STREAM={}:{}", st.st_dev, st.st_ino);
  for (const std::string& value : {journal, std::string("JOURNAL_STREAM=1:2"), std::string("JOURNAL_STREAM=junk")}) {
    SCOPED_TRACE(value);
    const ProcessResult r = testing::runProcess(
        {MARVOK_REPORT_BIN}, ProcessOptions{dir.path(), {std::string("TZ=") + kZone, value}, dir.file("stderr.txt")},
        std::chrono::seconds(120));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, banner());
    const bool onJournal = value == journal;
    // The message, then its hint: every line of it carries the prefix.
    const std::string prefix = onJournal ? "<3>" : "";
    const std::regex line(prefix +
                          "\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d ❌ Fatal error loading config: database "
                          "'connectionstring' missing in config\n" +
                          prefix + "💡 the 'database:' section is missing[^\n]*\n");
    EXPECT_TRUE(std::regex_match(r.err, line)) << r.err;
  }
}

}  // namespace
}  // namespace marvok

#endif  // MARVOK_TDS_TEST_SERVER
