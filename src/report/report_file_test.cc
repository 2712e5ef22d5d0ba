#include "report/report_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <algorithm>
#include <vector>

#include "support/temp_dir.h"

namespace marvok {
namespace {

namespace fs = std::filesystem;

// Sets the process umask for one test and restores it afterwards.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

TEST(ReportFileTest, NameIsTodaysDate) {
  EXPECT_EQ(reportFileName(CivilDate{2025, 3, 4}), "2025-03-04-DoorActivityReport.csv");
  EXPECT_EQ(reportFileName(CivilDate{2024, 12, 31}), "2024-12-31-DoorActivityReport.csv");
}

TEST(ReportFileTest, WritesANewFileWithMode0644AndNothingElse) {
  // Under umask 0 the mode is exactly the one asked for.
  for (mode_t umask : {mode_t{022}, mode_t{0}}) {
    SCOPED_TRACE(umask);
    ScopedUmask mask(umask);
    testing::TempDir dir;
    const std::string path = dir.file("2025-03-04-DoorActivityReport.csv");
    const std::string bytes = "a;b\n\"x;y\";\n";
    ASSERT_TRUE(writeReportFile(path, bytes).ok());

    EXPECT_EQ(dir.read("2025-03-04-DoorActivityReport.csv"), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"2025-03-04-DoorActivityReport.csv"});
  }
}

TEST(ReportFileTest, ReplacesAnExistingLongerFileWhole) {
  testing::TempDir dir;
  dir.write("r.csv", std::string(10000, 'x'));
  ASSERT_TRUE(writeReportFile(dir.file("r.csv"), "short\n").ok());
  EXPECT_EQ(dir.read("r.csv"), "short\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"r.csv"});
}

TEST(ReportFileTest, FailureNamesTheFileAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  // Tests run as root, so permissions cannot make the write fail; a
  // directory at the report's name can.
  const std::string path = dir.file("2025-03-04-DoorActivityReport.csv");
  ASSERT_TRUE(fs::create_directory(path));

  Status s = writeReportFile(path, "a;b\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "replace " + path + ": Is a directory");
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"2025-03-04-DoorActivityReport.csv"});

  // A folder that does not exist fails before anything is created.
  const std::string nowhere = dir.file("missing/r.csv");
  s = writeReportFile(nowhere, "a;b\n");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "create temporary file for " + nowhere + ": No such file or directory");
}

// The id of a process that has run and ended (and been reaped).
unsigned long endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return static_cast<unsigned long>(child);
}

TEST(ReportFileTest, TemporaryFilesOfKilledRunsAreRemovedAndNothingElse) {
  // A run killed between creating its temporary file and the rename leaves
  // the file behind; the next run removes it. The temporary file of a run
  // that still runs, and every other file, stay.
  testing::TempDir dir;
  const std::string ended = std::to_string(endedProcessId());
  const std::string running = std::to_string(::getppid());
  struct Case {
    std::string name;
    bool stays;
  } cases[] = {
      {".2025-03-03-DoorActivityReport.csv.tmp-" + ended + "-0", false},  // yesterday's killed run
      {".2025-03-04-DoorActivityReport.csv.tmp-" + ended + "-7", false},  // today's, an earlier try
      {".2025-03-04-DoorActivityReport.csv.tmp-" + running + "-0", true},  // a run still writing
      {".config.yaml.tmp-" + ended + "-0", true},                          // not a report's
      {"2025-03-02-DoorActivityReport.csv.tmp-" + ended + "-0", true},     // not hidden: not ours
      {".2025-03-04-DoorActivityReport.csv.tmp-" + ended, true},          // no try number
      {".2025-03-04-DoorActivityReport.csv.tmp-x" + ended + "-0", true},
      {"2025-03-03-DoorActivityReport.csv", true},
  };
  std::vector<std::string> want = {"2025-03-04-DoorActivityReport.csv"};
  for (const Case& c : cases) {
    dir.write(c.name, "partial");
    if (c.stays) want.push_back(c.name);
  }
  ASSERT_TRUE(writeReportFile(dir.file("2025-03-04-DoorActivityReport.csv"), "a;b\n").ok());
  std::vector<std::string> got = dir.names();
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// A run that dies in the middle of writing (here: the file-size limit's
// SIGXFSZ, as a full disk quota or a kill would) leaves its temporary file;
// the next run must recognise the name that writeReportFile itself gave it.
// The stale-file test above writes the names by hand, so it cannot notice
// the name and the clean-up's pattern drifting apart.
TEST(ReportFileTest, TheNextRunRemovesTheFileOfARunThatDiedWriting) {
  testing::TempDir dir;
  const std::string path = dir.file("2025-03-04-DoorActivityReport.csv");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit noCore{0, 0};
    const rlimit small{4096, 4096};
    ::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)writeReportFile(path, std::string(65536, 'x'));
    ::_exit(0);  // not reached: the write past 4096 bytes ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "child status " << status;
  const std::vector<std::string> left = dir.names();
  ASSERT_EQ(left.size(), 1u) << "the dead run left no temporary file";
  EXPECT_EQ(fs::file_size(dir.file(left[0])), 4096u) << left[0];

  ASSERT_TRUE(writeReportFile(path, "a;b\n").ok());
  EXPECT_EQ(dir.names(), std::vector<std::string>{"2025-03-04-DoorActivityReport.csv"});
  EXPECT_EQ(dir.read("2025-03-04-DoorActivityReport.csv"), "a;b\n");
}

}  // namespace
}  // namespace marvok
