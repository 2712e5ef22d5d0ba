// --show-sql: the statements exactly as a run sends them, this run's values,
// placeholders for what a run reads from the database, and no secret; and
// the printed calls run as they stand on the SQL Server test server.
#include "run/show_sql.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "db/odbc.h"
#include "db/sql_param.h"
#include "db/statements.h"
#include "run/command_line.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

// Repeats the quote doubling of the script's N'...' literals independently of show_sql.cc, so the
// expected text does not come from the code under test. For example, a'b becomes a''b.
std::string withQuotesDoubled(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

// The `n`th call of the script, "EXEC sp_executesql ...;" with the DECLAREs
// before it.
std::string call(const std::string& script, int n) {
  constexpr std::string_view kStart = "-- As the program sends it (SSMS: Include Actual Execution Plan, then run):\n";
  size_t at = 0;
  for (int i = 0; i <= n; ++i) at = script.find(kStart, i == 0 ? 0 : at + 1);
  if (at == std::string::npos) return "";
  at += kStart.size();
  return script.substr(at, script.find(";\nGO\n", at) - at + 1);
}

// PORT is left in as it is, because --show-sql never connects. The door names join to "Main
// Entrance,Staff Gate", 13 + 1 + 10 = 24 characters, hence the nvarchar(24) expected below. The
// field "Ab]c" is there to exercise bracket escaping.
const char* kConfig =
    "database:\n  connectionstring: \"Driver=FreeTDS;Server=127.0.0.1;Port=PORT;Database=aeosdb;UID=marvok;"
    "PWD=Very-Secret-1;TDS_Version=7.4\"\n"
    "query: {gobackdays: 2}\n"
    "doors: [\"Main Entrance\", \"Staff Gate\"]\n"
    "smtp: {smtphost: mail.example, smtpport: 587, smtpuser: reports, smtppass: Mail-Secret-2,\n"
    "       sendfrom: r@example.com, sendto: b@example.com}\n"
    "carrierfields: {lastname: true, \"Ab]c\": true}\n"
    "entrancefields: {location: true}\n";

// --show-sql in a folder holding kConfig, on 4 March 2025 at 07:00 in
// Amsterdam.
struct ShowSqlRun {
  testing::ScopedTZ tz{"Europe/Amsterdam"};
  testing::TempDir dir;
  std::ostringstream out, err;

  int run(const std::vector<std::string>& args) {
    dir.write("config.yaml", kConfig);
    RunOptions opts;
    opts.workDir = dir.path();
    opts.out = &out;
    opts.err = &err;
    opts.now = [] { return std::time_t{1741068000}; };
    return runCommandLine(args, opts);
  }
};

TEST(ShowSql, PrintsTheStatementsAsSentWithThisRunsValuesAndNoSecret) {
  ShowSqlRun run;
  EXPECT_EQ(run.run({"--show-sql"}), 0);
  const std::string script = run.out.str();
  EXPECT_EQ(run.err.str(), "");
  const testing::TempDir& dir = run.dir;

  const std::string activity = activitySQL(entranceSelect({{"location", true}}));
  const std::string carrier = carrierSQL("c.[objectid], c.[Ab]]c], c.[lastname]");
  for (const std::string& statement : {doorLookupSQL(), activity, carrier}) {
    EXPECT_NE(script.find("/* The statement as sent:\n" + statement + "\n*/\n"), std::string::npos) << statement;
    EXPECT_NE(script.find("    N'" + withQuotesDoubled(statement) + "',\n"), std::string::npos) << statement;
  }
  // This run's values: the door names and the window of the two days before
  // 4 March, local midnights with their offset.
  // The door names go joined by NCHAR(31), built in a variable; the comment
  // shows them joined by ", ".
  EXPECT_NE(script.find("--   @p1 nvarchar(24) = N'Main Entrance, Staff Gate' (the names, separated by NCHAR(31))\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("DECLARE @doornames nvarchar(24) = N'Main Entrance' + NCHAR(31) + N'Staff Gate';\n"
                        "EXEC sp_executesql\n"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("    N'@p1 nvarchar(24)',\n    @p1 = @doornames;"), std::string::npos) << script;
  EXPECT_EQ(script.find('\x1F'), std::string::npos);
  EXPECT_NE(script.find("    N'@p1 datetimeoffset(7), @p2 datetimeoffset(7), @p3 nvarchar(4000)',\n"
                        "    @p1 = N'2025-03-02T00:00:00.0000000+01:00',\n"
                        "    @p2 = N'2025-03-04T00:00:00.0000000+01:00',\n"
                        "    @p3 = N'<door IDs, e.g. 101,102>';"),
            std::string::npos)
      << script;
  EXPECT_NE(script.find("@p1 = N'<carrier IDs, e.g. 1001,1002>';"), std::string::npos) << script;
  for (const char* secret : {"Very-Secret-1", "Mail-Secret-2", "PWD", "Driver=", "Port=PORT"})
    EXPECT_EQ(script.find(secret), std::string::npos) << secret;
  // Nothing written: no run log, no report.
  EXPECT_FALSE(std::filesystem::exists(dir.file("marvok-log.txt")));

  // The program itself: the script on standard output and nothing else.
  testing::ProcessOptions popts;
  popts.workDir = dir.path();
  const testing::ProcessResult r = testing::runProcess({MARVOK_REPORT_BIN, "--show-sql"}, popts);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("-- marvok-report --show-sql: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(doorLookupSQL()), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.file("marvok-log.txt")));
}

// With --date the values are that day's window, not today's: here the two
// days before 28 October 2024, across the end of summer time.
TEST(ShowSql, WithADateShowsThatDaysWindow) {
  ShowSqlRun run;
  EXPECT_EQ(run.run({"--show-sql", "--date", "2024-10-28"}), 0);
  const std::ostringstream& out = run.out;
  EXPECT_EQ(run.err.str(), "");
  EXPECT_NE(out.str().find("    @p1 = N'2024-10-26T00:00:00.0000000+02:00',\n"
                           "    @p2 = N'2024-10-28T00:00:00.0000000+01:00',\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("2025-03-0"), std::string::npos) << "today's window shown";
}

TEST(ShowSql, UnreadableConfigurationFailsOnStandardError) {
  testing::TempDir dir;
  std::ostringstream out, err;
  RunOptions opts;
  opts.workDir = dir.path();
  opts.out = &out;
  opts.err = &err;
  EXPECT_EQ(runCommandLine({"--show-sql"}, opts), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("marvok-report: cannot load config.yaml: ", 0), 0u) << err.str();
  // The hint names the directory where config.yaml was looked for.
  EXPECT_NE(err.str().find("\n💡 there is no config.yaml in the working directory " + dir.path() + ": "),
            std::string::npos)
      << err.str();
}

#ifdef MARVOK_TDS_TEST_SERVER
// What a DBA pastes into SSMS runs as it stands once the placeholders hold
// values, and finds what the run finds.
TEST(ShowSql, PrintedCallsRunOnTheServer) {
  testing::TempDir dir;
  dir.write("site.sql", R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NULL, location nvarchar(100) NULL,
                       removaldate datetime NULL);
INSERT INTO entrance VALUES (101, N'Main Entrance', N'Hall', NULL), (102, N'Staff Gate', NULL, NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);
INSERT INTO eventlog VALUES (1, 1001, 101, '2025-03-03 08:00:00');
CREATE TABLE carrier (objectid bigint NOT NULL, lastname nvarchar(50) NULL, [Ab]]c] nvarchar(10) NULL,
                      removaldate datetime NULL);
INSERT INTO carrier VALUES (1001, N'de Vries', N'x', NULL);
)");
  testing::CheckedServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Start({MARVOK_TDS_TEST_SERVER, "--data", dir.file("site.sql"), "--port", "0"}, {}, &error))
      << error;
  Config cfg;
  cfg.Doors = {"Main Entrance", "Gate, North"};
  cfg.EntranceFields = {{"location", true}};
  cfg.CarrierFields = {{"lastname", true}, {"Ab]c", true}};
  const std::string script =
      showSqlText(cfg, localMidnight({2025, 3, 2}), localMidnight({2025, 3, 4}));
  auto conn = odbc::Connection::Open("Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(server.port()) +
                                     ";Database=aeosdb;UID=u;PWD=p;TDS_Version=7.4");
  ASSERT_TRUE(conn.ok());
  auto firstRow = [&](std::string sql) {
    const Deadline deadline = Deadline::After(std::chrono::seconds(10));
    auto cursor = conn.value()->Query(sql, {}, deadline, deadline);
    EXPECT_TRUE(cursor.ok()) << cursor.status().message() << "\n" << sql;
    if (!cursor.ok()) return std::string("failed");
    auto more = cursor.value()->Next();
    if (!more.ok() || !more.value()) return std::string("no row");
    auto a = cursor.value()->Text(1);
    auto b = cursor.value()->Text(2);
    return (a.ok() && a.value() ? *a.value() : "NULL") + " " + (b.ok() && b.value() ? *b.value() : "NULL");
  };
  auto filled = [](std::string sql, const std::string& placeholder, const std::string& value) {
    const size_t at = sql.find(placeholder);
    EXPECT_NE(at, std::string::npos) << placeholder;
    if (at != std::string::npos) sql.replace(at, placeholder.size(), value);
    return sql;
  };
  EXPECT_EQ(firstRow(call(script, 0)), "101 Main Entrance");
  EXPECT_EQ(firstRow(filled(call(script, 1), "<door IDs, e.g. 101,102>", "101,102")), "1001 2025-03-03");
  EXPECT_EQ(firstRow(filled(call(script, 2), "<carrier IDs, e.g. 1001,1002>", "1001")), "1001 x");
  EXPECT_EQ(script.find("[4/4]"), std::string::npos);

  // With the carriers without activity: a fourth statement, without
  // parameters, that runs as printed.
  cfg.Report.Units = {"Ops"};
  cfg.Report.IncludeAbsent = true;
  const std::string withAbsent = showSqlText(cfg, localMidnight({2025, 3, 2}), localMidnight({2025, 3, 4}));
  EXPECT_NE(withAbsent.find("-- [4/4] The carriers that are not removed"), std::string::npos) << withAbsent;
  EXPECT_NE(withAbsent.find("-- [1/4] "), std::string::npos);
  const std::string fourth = call(withAbsent, 3);
  EXPECT_EQ(fourth, "EXEC sp_executesql\n    N'" +
                        withQuotesDoubled(activeCarriersSQL("c.[objectid], c.[Ab]]c], c.[lastname]")) + "';");
  EXPECT_EQ(firstRow(fourth), "1001 x");
}
#endif

}  // namespace
}  // namespace marvok
