// The command line: what each argument form selects, and the program run as
// a process with --version, --help and a wrong argument.
#include "run/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

TEST(CommandLine, EachFormSelectsItsMode) {
  struct Case { std::vector<std::string> args; Mode want; const char* unknown; };
  const Case cases[] = {
      {{}, Mode::Report, ""},
      {{"--check"}, Mode::Check, ""},
      {{"--show-sql"}, Mode::ShowSql, ""},
      {{"--show-sql", "--check"}, Mode::WrongUsage, "--check"},
      {{"--version"}, Mode::Version, ""},
      {{"--help"}, Mode::Help, ""},
      {{"check"}, Mode::WrongUsage, "check"},
      {{"--CHECK"}, Mode::WrongUsage, "--CHECK"},
      {{"-h"}, Mode::WrongUsage, "-h"},
      {{""}, Mode::WrongUsage, ""},
      {{"--check", "--version"}, Mode::WrongUsage, "--version"},
      {{"--check", "config.yaml"}, Mode::WrongUsage, "config.yaml"},
  };
  for (const auto& c : cases) {
    const CommandLine cl = parseCommandLine(c.args);
    EXPECT_EQ(cl.What, c.want) << ::testing::PrintToString(c.args);
    EXPECT_EQ(cl.Unknown, c.unknown) << ::testing::PrintToString(c.args);
  }
}

TEST(CommandLine, ProgramAnswersVersionHelpAndWrongArguments) {
  // In an empty directory: none of these forms may read config.yaml or
  // create anything there.
  marvok::testing::TempDir dir;
  struct Case { std::vector<std::string> args; int status; const char* outStart; const char* errStart; };
  const Case cases[] = {
      {{"--version"}, 0, "marvok-report 1.4.0\n", ""},
      {{"--help"}, 0, "Usage: marvok-report [--check | --show-sql | --version | --help]\n", ""},
      {{"--verbose"}, 2, "", "marvok-report: unknown argument '--verbose'\n\nUsage: marvok-report [--check"},
      {{"--check", "--help"}, 2, "", "marvok-report: unknown argument '--help'\n\nUsage: marvok-report"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {MARVOK_REPORT_BIN};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    marvok::testing::ProcessOptions opts;
    opts.workDir = dir.path();
    const marvok::testing::ProcessResult r = marvok::testing::runProcess(argv, opts);
    SCOPED_TRACE(argv.back());
    EXPECT_EQ(r.exitCode, c.status);
    EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << r.out;
    if (*c.outStart == '\0') {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(r.err.rfind(c.errStart, 0), 0u) << r.err;
    if (*c.errStart == '\0') {
      EXPECT_EQ(r.err, "");
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(CommandLine, CheckWithoutConfigurationFailsAndSaysWhere) {
  marvok::testing::TempDir dir;
  marvok::testing::ProcessOptions opts;
  opts.workDir = dir.path();
  const marvok::testing::ProcessResult r = marvok::testing::runProcess({MARVOK_REPORT_BIN, "--check"}, opts);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.out.find("❌ Configuration: error opening config file 'config.yaml': "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("   Run the check in the directory that holds config.yaml"), std::string::npos);
  EXPECT_NE(r.out.find("✅ Working directory: "), std::string::npos);
  EXPECT_NE(r.out.find("\n1 of 7 checks passed.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace marvok
