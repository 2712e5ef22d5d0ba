/*
 * Checks fetchTargetDoorIDs through what it leaves behind: the returned status or IDs,
 * targetDoorMap and the run log. The first two tests need no database; the others start a server
 * process of their own and vary its data, options or login to reach one outcome each. A
 * ScopedRunLog is created before the lookup whose lines it is to hold. Where the server's own log
 * is checked as well, StopAndLog follows the last lookup, because it ends the server.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

#include "support/aeos_test_server.h"
#include "db/queries.h"

namespace marvok {
namespace {

using dbtest::contains;

// A listening socket on 127.0.0.1 that nobody accepts from, to see whether
// anything tried to connect.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    // sin_port is still 0 here, so bind lets the kernel pick a free port, and getsockname then
    // writes the chosen one back into `a`. The && chain leaves port_ at 0 if a step fails.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(fd_, 4) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~Listener() { Close(); }
  // May be called early and again by the destructor: fd_ is set to -1, so the second call closes
  // nothing, not even a descriptor that has since been given the same number.
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int port() const { return port_; }
  bool SawConnection() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The connection string is filled in but leads nowhere useful, so the exact message shows that the
// empty door list is what gets reported, not a failed connection.
TEST(DoorLookup, NoDoorsIsAnError) {
  dbtest::ScopedRunLog log;
  Config cfg;
  cfg.Database.ConnectionString = "Driver=FreeTDS;Server=127.0.0.1;Port=1";
  auto ids = fetchTargetDoorIDs(cfg);
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.status().message(), "no doors specified in config");
}

TEST(DoorLookup, ClosedPortFailsAtTheQueryWithTheDriverDiagnostics) {
  dbtest::ScopedRunLog log;
  // Binding and then closing yields a port number that was free a moment ago, which a fixed number
  // could not promise.
  Listener closed;
  const int port = closed.port();
  closed.Close();  // nothing listens there now
  Config cfg;
  cfg.Database.ConnectionString = dbtest::connectionString(port);
  cfg.Doors = {"Main Entrance"};

  // Shorter than the 30 s default, so a connect that hangs instead of being refused ends the test
  // within seconds.
  auto ids = fetchTargetDoorIDs(cfg, DbDeadlines{.DoorLookup = std::chrono::milliseconds(5000)});
  ASSERT_FALSE(ids.ok());
  const std::string& why = ids.status().message();
  // rfind with position 0 can match only at the very start, so this is a "starts with" test. The
  // connection is made by the first query, which is why a refused connect is reported as a query
  // error.
  EXPECT_TRUE(why.rfind("db query error: ", 0) == 0) << why;
  EXPECT_TRUE(contains(why, "08001")) << why;  // SQLSTATE: unable to connect
  const std::string text = log.Text();
  EXPECT_TRUE(contains(text, "  [fetchTargetDoorIDs] ❌ DB Query Error: ")) << text;
  // The returned message and the log are checked separately, and the password apart from the whole
  // string, since a text could hold the one without the other.
  for (const std::string& secret : {std::string(dbtest::kPassword), cfg.Database.ConnectionString}) {
    EXPECT_FALSE(contains(why, secret));
    EXPECT_FALSE(contains(text, secret));
  }
}


#ifdef MARVOK_TDS_TEST_SERVER

Config doorConfig(const std::string& connectionString, std::vector<std::string> doors) {
  Config cfg;
  cfg.Database.ConnectionString = connectionString;
  cfg.Doors = std::move(doors);
  return cfg;
}

// All cases share one server, and each lookup makes a connection of its own, so the conn= numbers
// in the server's log follow the order of the table: conn=4 is the fourth case.
TEST(DoorLookupServer, ResolvesNamesToDoorsThatAreNotRemoved) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  struct Case {
    std::vector<std::string> doors;
    std::vector<std::string> wantIDs;  // sorted
    // The warning compares two counts, names configured and doors found, and appears whenever they
    // differ. One name that finds two doors (1 against 2) therefore warns although nothing is
    // missing.
    bool countWarning;
  };
  const Case cases[] = {
      {{"Main Entrance"}, {"101", "103"}, true},  // two entrances share the name
      {{"Old Door"}, {}, true},                    // removed
      {{"Staff Gate", "Nowhere"}, {"102"}, true},
      {{"Staff Gate", "Side Door"}, {"102", "105"}, false},
      // beyond 4000 characters the names go as nvarchar(max)
      {{std::string(4100, 'x'), "Staff Gate"}, {"102"}, true},
  };
  for (const auto& c : cases) {
    // The last name labels the case; in the long-name case that is "Staff Gate", which keeps 4100
    // x's out of the failure output.
    SCOPED_TRACE(c.doors.back());
    dbtest::ScopedRunLog log;
    // Seeded before each lookup so that a map merely added to would fail the size check below,
    // even in the case that finds no door.
    targetDoorMap = {{"stale", "left from before"}};
    auto ids = fetchTargetDoorIDs(doorConfig(server.ConnectionString(), c.doors));
    ASSERT_TRUE(ids.ok()) << ids.status().ToString();
    std::vector<std::string> got = ids.value();
    // The lookup returns IDs in row order, which this test does not fix, so both sides are
    // compared sorted.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.wantIDs);
    EXPECT_EQ(targetDoorMap.size(), c.wantIDs.size());
    for (const auto& id : c.wantIDs) EXPECT_EQ(targetDoorMap.count(id), 1u) << id;
    const std::string text = log.Text();
    // Comparing contains() with the flag also checks that the warning is absent when the counts
    // agree, as with 2 names and 2 doors in the fourth case.
    EXPECT_EQ(contains(text, fmt::format("  [fetchTargetDoorIDs] ⚠️ Warning: Found {} doors in DB, but {} were "
                                         "configured. Some configured doors might not exist or are removed.\n",
                                         c.wantIDs.size(), c.doors.size())),
              c.countWarning)
        << text;
    EXPECT_TRUE(contains(text, fmt::format("  [fetchTargetDoorIDs] Finished. Found {} matching doors.\n",
                                           c.wantIDs.size())))
        << text;
  }
  EXPECT_EQ(targetDoorMap, (DoorMap{{"102", "Staff Gate"}}));  // replaced at each lookup
  const std::string text = server.StopAndLog();
  // The names travel as one Unicode text parameter, joined by U+001F.
  EXPECT_TRUE(contains(text, "'Staff Gate\x1FSide Door'")) << text;
  // 20 is the length of the joined text: "Staff Gate" (10), one separator, "Side Door" (9).
  EXPECT_TRUE(contains(text, "declaration conn=4: @p1 nvarchar(20)\n")) << text;
  // 4100 + 1 + 10 = 4111 characters, past the 4000 that a sized nvarchar can declare.
  EXPECT_TRUE(contains(text, "declaration conn=5: @p1 nvarchar(max)\n")) << text;
}

// The names are split at a character no name may hold, so a comma is part
// of a name: "Lab, North" is found whole, and neither "Lab" nor "North" is.
TEST(DoorLookupServer, NamesWithACommaAreFoundWhole) {
  // Declared before the server, so it is destroyed after it and the data file outlives the process
  // that was given it.
  testing::TempDir dir;
  // Rows 203 to 205 are bait: a split at the comma would find "Lab" and either "North" or, with
  // the blank left on, " North".
  dir.write("site.sql", R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NULL, removaldate datetime NULL);
INSERT INTO entrance VALUES (201, N'Lab, North', NULL), (202, N'Main Entrance', NULL), (203, N'Lab', NULL),
                            (204, N'North', NULL), (205, N' North', NULL);
)");
  testing::CheckedServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Start({MARVOK_TDS_TEST_SERVER, "--data", dir.file("site.sql"), "--port", "0", "--user",
                            dbtest::kUser, "--password", dbtest::kPassword},
                           {}, &error))
      << error;
  dbtest::ScopedRunLog log;
  auto ids = fetchTargetDoorIDs(doorConfig(dbtest::connectionString(server.port()), {"Lab, North", "Main Entrance"}));
  ASSERT_TRUE(ids.ok()) << ids.status().ToString();
  std::vector<std::string> got = ids.value();
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"201", "202"}));
  const std::string text = log.Text();
  // The log joins the names as a reader would; the separator never shows.
  EXPECT_TRUE(contains(text, "  [fetchTargetDoorIDs] Using door names string parameter: 'Lab, North, Main "
                             "Entrance'\n"))
      << text;
  EXPECT_FALSE(contains(text, "\x1F")) << text;
  // Two names and two doors: the counts agree, so there is no count warning either.
  EXPECT_FALSE(contains(text, "⚠️")) << text;
}

TEST(DoorLookupServer, FoundDoorsAreLoggedOneByOne) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  dbtest::ScopedRunLog log;
  auto ids = fetchTargetDoorIDs(doorConfig(server.ConnectionString(), {"Staff Gate"}));
  ASSERT_TRUE(ids.ok()) << ids.status().ToString();
  const std::string text = log.Text();
  // The match begins at the closing bracket, so whatever stands before it on the line is left
  // unchecked.
  EXPECT_TRUE(contains(text, "]      -> Found: ID=102, Name=Staff Gate\n")) << text;
  EXPECT_TRUE(contains(text, "  [fetchTargetDoorIDs] Using door names string parameter: 'Staff Gate'\n")) << text;
  EXPECT_TRUE(contains(text, "  [fetchTargetDoorIDs] Processing found doors...\n")) << text;
}

// STRING_SPLIT needs compatibility level 130 or higher. At 120 the server answers with error 208,
// invalid object name, and the lookup gives that its own wording, so the administrator is pointed
// at the server's level and not at the door names.
TEST(DoorLookupServer, OldCompatibilityLevelGivesTheStringSplitError) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start({"--compat", "120"}), "");
  dbtest::ScopedRunLog log;
  auto ids = fetchTargetDoorIDs(doorConfig(server.ConnectionString(), {"Staff Gate"}));
  ASSERT_FALSE(ids.ok());
  const std::string& why = ids.status().message();
  EXPECT_TRUE(why.rfind("db query error using STRING_SPLIT (check SQL Server version/compatibility): ", 0) == 0)
      << why;
  EXPECT_TRUE(contains(why, "[208]")) << why;
  EXPECT_TRUE(contains(log.Text(), "  [fetchTargetDoorIDs] ❌ DB Query Error (potentially STRING_SPLIT not available "
                                   "or wrong compatibility level): "));
}

TEST(DoorLookupServer, WrongPasswordFailsWithTheLoginErrorAndNoSecret) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  dbtest::ScopedRunLog log;
  const std::string wrong = "Not-the-Pa55word";
  Config cfg = doorConfig(dbtest::connectionString(server.port(), wrong), {"Staff Gate"});
  auto ids = fetchTargetDoorIDs(cfg);
  ASSERT_FALSE(ids.ok());
  const std::string& why = ids.status().message();
  EXPECT_TRUE(why.rfind("db query error: ", 0) == 0) << why;
  // 18456 is SQL Server's number for a failed login. It arrives under the query prefix because the
  // login takes place inside the first query.
  EXPECT_TRUE(contains(why, "[18456]")) << why;
  EXPECT_TRUE(contains(why, "Login failed for user 'marvok'")) << why;
  const std::string text = log.Text();
  // The password tried here is the wrong one, but it came from the configuration and must stay out
  // of both texts just the same.
  for (const std::string& secret : {wrong, cfg.Database.ConnectionString}) {
    EXPECT_FALSE(contains(why, secret));
    EXPECT_FALSE(contains(text, secret));
  }
}

TEST(DoorLookupServer, StalledQueryIsCancelledAtItsDeadline) {
  dbtest::AeosServer server;
  // Holds the statement containing this text for 60 s, far beyond the 300 ms deadline, which also
  // has to cover connect and login.
  ASSERT_EQ(server.Start({"--delay", "JOIN STRING_SPLIT(@p1=60000"}), "");
  dbtest::ScopedRunLog log;
  auto ids = fetchTargetDoorIDs(doorConfig(server.ConnectionString(), {"Staff Gate"}),
                                DbDeadlines{.DoorLookup = std::chrono::milliseconds(300)});
  ASSERT_FALSE(ids.ok());
  EXPECT_TRUE(ids.status().message().rfind("db query error: ", 0) == 0) << ids.status().message();
  EXPECT_TRUE(contains(ids.status().message(), "HYT00")) << ids.status().message();  // time-out expired
  const std::string text = server.StopAndLog();
  // An attention is the TDS signal by which a client cancels a running request. Seeing it in the
  // server's log proves that the query was stopped there and not just given up by the client.
  EXPECT_TRUE(contains(text, "\nattention")) << text;
}

// The two names match three doors (101, 102 and 103), but the server fails after one row. The
// lookup still succeeds with that row, and the error shows up only in the log, so a caller cannot
// tell a partial list from the status.
TEST(DoorLookupServer, ServerErrorAfterRowsKeepsTheRowsRead) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start({"--error-after-rows", "1"}), "");
  dbtest::ScopedRunLog log;
  auto ids = fetchTargetDoorIDs(doorConfig(server.ConnectionString(), {"Main Entrance", "Staff Gate"}));
  ASSERT_TRUE(ids.ok()) << ids.status().ToString();
  EXPECT_EQ(ids.value().size(), 1u);
  EXPECT_EQ(targetDoorMap.size(), 1u);
  const std::string text = log.Text();
  EXPECT_TRUE(contains(text, "  [fetchTargetDoorIDs] ⚠️ Error during row iteration: ")) << text;
  EXPECT_TRUE(contains(text, "  [fetchTargetDoorIDs] Finished. Found 1 matching doors.\n")) << text;
}

#endif  // MARVOK_TDS_TEST_SERVER

}  // namespace
}  // namespace marvok
