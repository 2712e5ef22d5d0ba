#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

#include "support/aeos_test_server.h"
#include "db/queries.h"

namespace marvok {
namespace {

using dbtest::contains;

TEST(ActivityQuery, EmptyDoorListIsAnError) {
  dbtest::ScopedRunLog log;
  Config cfg;
  cfg.Database.ConnectionString = "Driver=FreeTDS;Server=127.0.0.1;Port=1";
  auto r = fetchActivityAndEmployees(cfg, {}, localMidnight({2025, 3, 3}), localMidnight({2025, 3, 10}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status().message(), "targetDoorIDs list is empty");
}

#ifdef MARVOK_TDS_TEST_SERVER

// The doors of the data set that the tests watch: both Main Entrances and
// the Staff Gate.
const std::vector<std::string> kTargets = {"101", "102", "103"};

Config activityConfig(const std::string& connectionString) {
  Config cfg;
  cfg.Database.ConnectionString = connectionString;
  cfg.CarrierFields = {{"lastname", true}};
  return cfg;
}

// The window of the data set: 3 March 00:00 to 10 March 00:00, local.
Result<EmployeeMap> fetchWindow(const Config& cfg, const std::vector<std::string>& doors = kTargets,
                                const DbDeadlines& deadlines = {}) {
  return fetchActivityAndEmployees(cfg, doors, localMidnight({2025, 3, 3}), localMidnight({2025, 3, 10}), deadlines);
}

// The carrier's day "YYYY-MM-DD" when it is present.
const DailyActivity* dayOf(const std::string& carrier, const std::string& day) {
  auto c = employeeActivityMap.find(carrier);
  if (c == employeeActivityMap.end()) return nullptr;
  const CivilDate date{std::stoi(day.substr(0, 4)), std::stoi(day.substr(5, 2)), std::stoi(day.substr(8, 2))};
  const DailyActivity* d = c->second.ActivityData.find(date);
  return d && d->Present ? d : nullptr;
}

const DoorDetails& doorOf(const DailyActivity* day) { return employeeActivityMap.Doors.at(day->FirstDoor); }

std::vector<std::string> daysOf(const std::string& carrier) {
  std::vector<std::string> out;
  auto c = employeeActivityMap.find(carrier);
  if (c != employeeActivityMap.end()) {
    for (const CivilDate& day : c->second.ActivityData.presentDays()) out.push_back(formatDate(day));
  }
  return out;
}

TEST(ActivityQueryServer, FirstSeenFromAnyDoorOrFromATargetDoor) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  struct Case {
    bool global;
    const char* firstSeen;
    const char* trace;
  };
  const Case cases[] = {
      {true, "07:10:00", "    [Trace] Emp 1001, Day 2025-03-04: Using GLOBAL FirstSeen: 07:10:00\n"},
      {false, "08:05:00", "    [Trace] Emp 1001, Day 2025-03-04: Using TARGET FirstSeen: 08:05:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.global);
    dbtest::ScopedRunLog log;
    Config cfg = activityConfig(server.ConnectionString());
    cfg.Query.FirstSeenGlobal = c.global;
    auto r = fetchWindow(cfg);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    const DailyActivity* day = dayOf("1001", "2025-03-04");
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(formatHHMMSS(day->FirstSeen), c.firstSeen);
    EXPECT_EQ(formatHHMMSS(day->LastSeen), "17:30:15");  // at a door that is not a target
    EXPECT_EQ(doorOf(day).Name, "Staff Gate");          // the 08:05 door either way
    // 5 March had events only at doors that are not target doors.
    EXPECT_EQ(daysOf("1001"), std::vector<std::string>{"2025-03-04"});
    const std::string text = log.Text();
    EXPECT_TRUE(contains(text, c.trace)) << text;
    EXPECT_TRUE(contains(text, "    [Trace] Emp 1001, Day 2025-03-04: Using GLOBAL LastSeen: 17:30:15\n"));
    EXPECT_TRUE(contains(text, "    [Trace] Emp 1001, Day 2025-03-04: First Target Door: Staff Gate (ID: 102)\n"));
  }
}

// The stored times are the site's wall clock; the window is the local
// midnights as wall-clock values, whatever the zone's offset. The buggy
// comparison (stored time read as UTC) would move both ends by the offset.
TEST(ActivityQueryServer, WindowIsHalfOpenOnTheWallClockInEveryZone) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  for (const char* zone : {"UTC", "Europe/Amsterdam", "America/New_York", "Asia/Tokyo"}) {
    SCOPED_TRACE(zone);
    dbtest::ScopedTZ tz(zone);
    dbtest::ScopedRunLog log;
    auto r = fetchWindow(activityConfig(server.ConnectionString()));
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    // 1002: 2 March 23:30 out, 3 March 00:00 in, 9 March 23:30 in, 10 March 00:00 out.
    EXPECT_EQ(daysOf("1002"), (std::vector<std::string>{"2025-03-03", "2025-03-09"}));
    const DailyActivity* first = dayOf("1002", "2025-03-03");
    const DailyActivity* last = dayOf("1002", "2025-03-09");
    ASSERT_TRUE(first && last);
    EXPECT_EQ(formatHHMMSS(first->FirstSeen), "00:00:00");
    EXPECT_EQ(formatHHMMSS(last->LastSeen), "23:30:00");
    EXPECT_TRUE(contains(log.Text(), fmt::format("  [fetchActivityAndEmployees] Fetching event logs from {} to {} "
                                                 "for 3 target doors...\n",
                                                 formatRFC3339(localMidnight({2025, 3, 3})),
                                                 formatRFC3339(localMidnight({2025, 3, 10})))));
  }
  // The bounds went out as datetimeoffset with the local offset.
  const std::string text = server.StopAndLog();
  EXPECT_TRUE(contains(text, "datetimeoffset")) << text;
  EXPECT_TRUE(contains(text, "+01:00")) << text;
  EXPECT_TRUE(contains(text, "-05:00")) << text;
}

TEST(ActivityQueryServer, DoorDetailsOnlyWhenConfiguredAndNullsLeftEmpty) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  struct Case {
    bool details;
    const char* location1001;
    const char* site1001;
    const char* location1003;
  };
  const Case cases[] = {{true, "Building B", "9002", "Building C"}, {false, "", "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.details);
    dbtest::ScopedRunLog log;
    Config cfg = activityConfig(server.ConnectionString());
    if (c.details) cfg.EntranceFields = {{"location", true}, {"siteobjectid", true}, {"ignored", true}};
    auto r = fetchWindow(cfg, {"101", "102", "103", "110"});
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    const DailyActivity* staffGate = dayOf("1001", "2025-03-04");
    const DailyActivity* second = dayOf("1003", "2025-03-06");
    const DailyActivity* nameless = dayOf("1004", "2025-03-07");
    ASSERT_TRUE(staffGate && second && nameless);
    EXPECT_EQ(doorOf(staffGate).Location, c.location1001);
    EXPECT_EQ(doorOf(staffGate).SiteID, c.site1001);
    EXPECT_EQ(doorOf(second).Name, "Main Entrance");
    EXPECT_EQ(doorOf(second).Location, c.location1003);
    EXPECT_EQ(doorOf(second).SiteID, "");  // NULL in the entrance table
    EXPECT_EQ(formatHHMMSS(second->LastSeen), "18:00:00");  // an event with no door
    EXPECT_EQ(doorOf(nameless).Name, "");
    const std::string text = log.Text();
    EXPECT_TRUE(contains(text, c.details ? "  [fetchActivityAndEmployees] Selecting first target door fields: "
                                           "e.name, e.location, e.siteobjectid\n"
                                         : "  [fetchActivityAndEmployees] Selecting first target door fields: "
                                           "e.name\n"))
        << text;
    EXPECT_TRUE(contains(
        text, "    [Trace] Emp 1004, Day 2025-03-07: First Target Door ID: 110 (Name/details not fetched or NULL)\n"))
        << text;
  }
}

TEST(ActivityQueryServer, NoActivityGivesAnEmptyMapWithoutCarrierQuery) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  dbtest::ScopedRunLog log;
  employeeActivityMap["stale"].EmployeeID = "stale";
  auto r = fetchActivityAndEmployees(activityConfig(server.ConnectionString()), kTargets,
                                     localMidnight({2024, 1, 1}), localMidnight({2024, 1, 8}));
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_TRUE(r.value().empty());
  EXPECT_TRUE(employeeActivityMap.empty());
  const std::string text = log.Text();
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] Processed events. Found 0 unique carriers with target "
                             "door activity.\n"));
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] No activity found for any carriers at target doors in "
                             "the specified period.\n"));
  EXPECT_FALSE(contains(server.StopAndLog(), "[carrier]"));
}

TEST(ActivityQueryServer, ConnectionFailuresStopTheStep) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  dbtest::ScopedRunLog log;
  auto r = fetchWindow(activityConfig(dbtest::connectionString(server.port(), "wrong-pw")));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status().message().rfind("db query error fetching events: ", 0) == 0) << r.status().message();
  EXPECT_TRUE(contains(r.status().message(), "[18456]")) << r.status().message();
  const std::string text = log.Text();
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] ❌ DB Query Error (Events): ")) << text;
  EXPECT_FALSE(contains(text, "wrong-pw"));
}

TEST(ActivityQueryServer, StalledQueryIsCancelledAtItsDeadline) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start({"--delay", "WITH TargetDoors=60000"}), "");
  dbtest::ScopedRunLog log;
  auto r = fetchWindow(activityConfig(server.ConnectionString()), kTargets,
                       DbDeadlines{.Activity = std::chrono::milliseconds(300)});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status().message().rfind("db query error fetching events: ", 0) == 0) << r.status().message();
  const std::string text = server.StopAndLog();
  EXPECT_TRUE(contains(text, "\nattention")) << text;
}

// The deadline also covers the rows: a result that trickles in ends with the
// deadline's error once the step's time is up (it is checked before each
// block of rows), and the rows read by then are kept. Without it, each row
// arriving within the driver's time-out would keep the step going.
TEST(ActivityQueryServer, SlowRowsEndAtTheDeadline) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start({"--row-delay", "600"}), "");
  dbtest::ScopedRunLog log;
  // Six rows, 600 ms apart: longer than the deadline.
  auto r = fetchWindow(activityConfig(server.ConnectionString()), {"101", "102", "103", "110"},
                       DbDeadlines{.Activity = std::chrono::milliseconds(1500)});
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_NE(employeeActivityMap.count("1001"), 0u);
  const std::string text = log.Text();
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] ⚠️ Error during event row iteration: deadline of 1500 ms "
                             "passed while reading rows; the request was cancelled\n"))
      << text << server.StopAndLog();
}

TEST(ActivityQueryServer, FailureWhileReadingKeepsTheRowsRead) {
  struct Case {
    const char* fault;
    bool carrierQueryRuns;  // a dropped connection fails the carrier query after it
  };
  for (const Case& c : {Case{"--error-after-rows", true}, Case{"--close-after-rows", false}}) {
    SCOPED_TRACE(c.fault);
    dbtest::AeosServer server;
    ASSERT_EQ(server.Start({c.fault, "2"}), "");
    dbtest::ScopedRunLog log;
    auto r = fetchWindow(activityConfig(server.ConnectionString()));
    EXPECT_EQ(r.ok(), c.carrierQueryRuns) << r.status().ToString();
    if (!r.ok()) {
      EXPECT_TRUE(r.status().message().rfind("db query error fetching carriers: ", 0) == 0) << r.status().message();
    }
    // Rows come ordered by carrier and day: 1001 on 4 March, 1002 on 3 March.
    EXPECT_EQ(employeeActivityMap.size(), 2u);
    EXPECT_NE(dayOf("1001", "2025-03-04"), nullptr);
    EXPECT_NE(dayOf("1002", "2025-03-03"), nullptr);
    const std::string text = log.Text();
    EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] ⚠️ Error during event row iteration: ")) << text;
    EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] Processed events. Found 2 unique carriers with "
                               "target door activity.\n"))
        << text;
  }
}

// What a fetch leaves: every carrier's present days with their times and
// door, and the run log's trace lines without their time stamps; and the
// whole run log.
struct Fetched {
  std::string records;
  std::string log;
};

Fetched fetchedRecords(const std::string& connectionString) {
  dbtest::ScopedRunLog log;
  Config cfg = activityConfig(connectionString);
  cfg.EntranceFields = {{"location", true}, {"siteobjectid", true}};
  auto r = fetchWindow(cfg, {"101", "102", "103", "110"});
  EXPECT_TRUE(r.ok()) << r.status().ToString();
  Fetched out;
  for (const char* carrier : {"1001", "1002", "1003", "1004"}) {
    for (const std::string& day : daysOf(carrier)) {
      const DailyActivity* d = dayOf(carrier, day);
      const DoorDetails& door = doorOf(d);
      out.records += fmt::format("{} {} {} {} {}/{}/{}\n", carrier, day,
                                 d->FirstSeen.IsZero() ? "-" : formatHHMMSS(d->FirstSeen),
                                 d->LastSeen.IsZero() ? "-" : formatHHMMSS(d->LastSeen), door.Name, door.Location,
                                 door.SiteID);
    }
  }
  out.log = log.Text();
  for (size_t at = out.log.find("    [Trace] "); at != std::string::npos; at = out.log.find("    [Trace] ", at + 1)) {
    out.records += out.log.substr(at, out.log.find('\n', at) - at + 1);
  }
  return out;
}

// A door name of unbounded size cannot be bound to a block of rows, so those
// rows are read one by one; the records and trace lines must not differ, and
// the run log says which way the rows were read.
TEST(ActivityQueryServer, RowsReadOneByOneGiveTheSameRecords) {
  dbtest::AeosServer blocks;
  ASSERT_EQ(blocks.Start(), "");
  const Fetched inBlocks = fetchedRecords(blocks.ConnectionString());
  EXPECT_NE(inBlocks.records.find("1003 2025-03-06 "), std::string::npos) << inBlocks.records;

  testing::TempDir dir;
  std::ifstream fixture(dbtest::fixturePath(), std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  const std::string bounded = "  name nvarchar(100) NULL,";
  const size_t at = data.find(bounded);
  ASSERT_NE(at, std::string::npos);
  data.replace(at, bounded.size(), "  name nvarchar(max) NULL,");
  dir.write("wide.sql", data);
  testing::CheckedServerProcess wide;
  std::string error;
  ASSERT_TRUE(wide.Start({MARVOK_TDS_TEST_SERVER, "--data", dir.file("wide.sql"), "--port", "0", "--user",
                          dbtest::kUser, "--password", dbtest::kPassword},
                         {}, &error))
      << error;
  const Fetched oneByOne = fetchedRecords(dbtest::connectionString(wide.port()));
  EXPECT_EQ(oneByOne.records, inBlocks.records);
  EXPECT_FALSE(contains(inBlocks.log, "Reading the rows one by one")) << inBlocks.log;
  EXPECT_TRUE(contains(oneByOne.log, "  [fetchActivityAndEmployees] Reading the rows one by one: column 7 (name) "
                                     "cannot be read in blocks\n"))
      << oneByOne.log;
}

std::string fixtureText() {
  std::ifstream fixture(dbtest::fixturePath(), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
}

// The fixture with door names of unbounded size: its rows are read one by one.
std::string wideFixtureText() {
  std::string data = fixtureText();
  const std::string bounded = "  name nvarchar(100) NULL,";
  const size_t at = data.find(bounded);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) data.replace(at, bounded.size(), "  name nvarchar(max) NULL,");
  return data;
}

// The run log without the time stamps that open its lines.
std::string withoutStamps(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(at, end - at);
    if (line.rfind("[", 0) == 0 && line.find("] ") != std::string::npos) line.erase(0, line.find("] ") + 2);
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

// Informational messages among the rows (8153, as SQL Server sends with
// ANSI_WARNINGS on when MIN/MAX skip NULLs) and a day-month login language
// change nothing: both row readers give the same records and the same run
// log as without them.
TEST(ActivityQueryServer, InfoMessagesAndLoginLanguagesChangeNothing) {
  struct Case {
    const char* what;
    bool oneByOne;
    std::vector<std::string> serverOptions;
  };
  const Case cases[] = {
      {"blocks, 8153 before the first row and after the first", false, {"--null-warning-at", "0,1"}},
      {"one by one, 8153 before the first row and after the first", true, {"--null-warning-at", "0,1"}},
      {"blocks, british login", false, {"--force-language", "british"}},
      {"one by one, deutsch login", true, {"--force-language", "deutsch"}},
  };
  testing::TempDir dir;
  dir.write("plain.sql", fixtureText());
  dir.write("wide.sql", wideFixtureText());
  auto fetchFrom = [&](bool oneByOne, const std::vector<std::string>& options, std::string* serverLog) {
    testing::CheckedServerProcess server;
    std::vector<std::string> argv = {MARVOK_TDS_TEST_SERVER, "--data", dir.file(oneByOne ? "wide.sql" : "plain.sql"),
                                     "--port", "0", "--user", dbtest::kUser, "--password", dbtest::kPassword};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string error;
    EXPECT_TRUE(server.Start(argv, {}, &error)) << error;
    Fetched f = fetchedRecords(dbtest::connectionString(server.port()));
    server.Stop();
    if (serverLog) *serverLog = server.StderrText();
    return f;
  };
  const Fetched plainBlocks = fetchFrom(false, {}, nullptr);
  const Fetched plainOneByOne = fetchFrom(true, {}, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string serverLog;
    const Fetched f = fetchFrom(c.oneByOne, c.serverOptions, &serverLog);
    const Fetched& plain = c.oneByOne ? plainOneByOne : plainBlocks;
    EXPECT_EQ(f.records, plain.records);
    EXPECT_EQ(withoutStamps(f.log), withoutStamps(plain.log));
    // The server did what the case is about.
    const bool warned = contains(serverLog, "warning conn=1 8153 before row 2");
    const bool otherLanguage = contains(serverLog, "(forced by --force-language)");
    EXPECT_TRUE(warned || otherLanguage) << serverLog;
  }
}

// Two target-door events of a carrier at the same earliest time: the first
// target door is the one with the lower ID, whichever event the event log
// holds first.
TEST(ActivityQueryServer, TargetDoorsAtTheSameTimeGoToTheLowerDoorID) {
  testing::TempDir dir;
  dir.write("tie.sql", R"(
CREATE TABLE entrance (objectid bigint NOT NULL, name nvarchar(100) NULL, removaldate datetime NULL);
INSERT INTO entrance VALUES (101, N'Main Entrance', NULL), (102, N'Staff Gate', NULL), (105, N'Side Door', NULL);
CREATE TABLE eventlog (objectid bigint NOT NULL, carrierid bigint NULL, entranceid bigint NULL,
                       [timestamp] datetime NOT NULL);
INSERT INTO eventlog VALUES
  (1, 2001, 105, '2025-03-04 07:00:00'),
  (2, 2001, 102, '2025-03-04 08:00:00'),
  (3, 2001, 101, '2025-03-04 08:00:00'),
  (4, 2002, 101, '2025-03-05 08:00:00'),
  (5, 2002, 102, '2025-03-05 08:00:00'),
  (6, 2002, 105, '2025-03-05 09:00:00');
CREATE TABLE carrier (objectid bigint NOT NULL, lastname nvarchar(50) NULL, removaldate datetime NULL);
INSERT INTO carrier VALUES (2001, N'A', NULL), (2002, N'B', NULL);
)");
  testing::CheckedServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Start({MARVOK_TDS_TEST_SERVER, "--data", dir.file("tie.sql"), "--port", "0", "--user",
                            dbtest::kUser, "--password", dbtest::kPassword},
                           {}, &error))
      << error;
  for (int run = 0; run < 2; ++run) {
    dbtest::ScopedRunLog log;
    auto r = fetchWindow(activityConfig(dbtest::connectionString(server.port())), {"101", "102"});
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    const std::string text = log.Text();
    EXPECT_TRUE(contains(text, "    [Trace] Emp 2001, Day 2025-03-04: First Target Door: Main Entrance (ID: 101)\n"))
        << text;
    EXPECT_TRUE(contains(text, "    [Trace] Emp 2002, Day 2025-03-05: First Target Door: Main Entrance (ID: 101)\n"))
        << text;
  }
}

// A site whose result spans several blocks of rows, with carriers whose days
// straddle the block edges: every carrier-day the data holds arrives, with
// the times and door the data gives. The expected days are worked out here
// from the generated events, not taken from another run.
TEST(ActivityQueryServer, EveryCarrierDayOfASiteLargerThanTwoBlocksArrives) {
  struct Event {
    int carrier;
    int door;
    CivilDate day;
    int second;  // of the day
  };
  const std::map<int, const char*> doorNames = {{101, "Main Entrance"}, {102, "Staff Gate"}, {103, "Main Entrance"},
                                                {105, "Side Door"},     {106, "Garage"}};
  const std::vector<int> doors = {101, 102, 103, 105, 106};
  auto isTarget = [](int door) { return door >= 101 && door <= 103; };
  const CivilDate first{2025, 6, 1};
  const int days = 92;  // to 1 September
  uint64_t state = 20250601;
  auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  };
  std::vector<Event> events;
  for (int carrier = 3001; carrier <= 3032; ++carrier) {
    for (int d = 0; d < days; ++d) {
      const uint32_t kind = next() % 10;
      if (kind == 0) continue;  // away
      // Up to four events in time order, in slots of three hours from 06:00.
      const int count = 1 + static_cast<int>(next() % 4);
      const size_t firstOfDay = events.size();
      for (int k = 0; k < count; ++k) {
        const int door = kind == 1 ? 105 + static_cast<int>(next() % 2)  // no target door all day
                                   : doors[next() % doors.size()];
        events.push_back({carrier, door, addDays(first, d), 6 * 3600 + k * 3 * 3600 + static_cast<int>(next() % 10800)});
      }
      if (kind != 1 && std::none_of(events.begin() + firstOfDay, events.end(), [&](const Event& e) { return isTarget(e.door); }))
        events[firstOfDay + next() % count].door = 101 + static_cast<int>(next() % 3);
    }
  }
  // Per carrier and day with a target-door event: the first target-door time,
  // the last time at any door, and the first target door's name.
  std::map<std::pair<std::string, std::string>, std::string> want;
  for (size_t i = 0; i < events.size();) {
    size_t end = i;
    while (end < events.size() && events[end].carrier == events[i].carrier && events[end].day == events[i].day) ++end;
    const auto target = std::find_if(events.begin() + i, events.begin() + end, [&](const Event& e) { return isTarget(e.door); });
    if (target != events.begin() + end) {
      want[{std::to_string(events[i].carrier), formatDate(events[i].day)}] =
          fmt::format("{} {} {}", formatHHMMSS(TimeOfDay{target->second}), formatHHMMSS(TimeOfDay{events[end - 1].second}),
                      doorNames.at(target->door));
    }
    i = end;
  }
  // The rows come ordered by carrier and day, 1,024 to a block: the days on
  // either side of each block edge must belong to one carrier.
  std::vector<std::pair<std::string, std::string>> order;
  for (const auto& [key, value] : want) order.push_back(key);
  ASSERT_GT(order.size(), 2048u);
  for (size_t edge : {size_t{1024}, size_t{2048}}) ASSERT_EQ(order[edge - 1].first, order[edge].first) << edge;

  // The fixture's doors and carriers, with these events in its event log.
  std::ifstream fixture(dbtest::fixturePath(), std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(fixture)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    data += i % 1000 == 0 ? "\nINSERT INTO eventlog (objectid, carrierid, entranceid, [timestamp]) VALUES\n  "
                          : ",\n  ";
    data += fmt::format("({}, {}, {}, '{} {}')", 100000 + i, e.carrier, e.door, formatDate(e.day),
                        formatHHMMSS(TimeOfDay{e.second}));
    if (i % 1000 == 999 || i + 1 == events.size()) data += ";";
  }
  testing::TempDir dir;
  dir.write("large.sql", data);
  testing::CheckedServerProcess server;
  std::string error;
  ASSERT_TRUE(server.Start({MARVOK_TDS_TEST_SERVER, "--data", dir.file("large.sql"), "--port", "0", "--user",
                            dbtest::kUser, "--password", dbtest::kPassword},
                           {}, &error))
      << error;

  dbtest::ScopedRunLog log;
  auto r = fetchActivityAndEmployees(activityConfig(dbtest::connectionString(server.port())), kTargets,
                                     localMidnight(first), localMidnight(addDays(first, days)));
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  std::map<std::pair<std::string, std::string>, std::string> got;
  for (const auto& [carrier, activity] : employeeActivityMap) {
    for (const CivilDate& day : activity.ActivityData.presentDays()) {
      const DailyActivity* d = activity.ActivityData.find(day);
      got[{carrier, formatDate(day)}] = fmt::format("{} {} {}", formatHHMMSS(d->FirstSeen), formatHHMMSS(d->LastSeen),
                                                    employeeActivityMap.Doors.at(d->FirstDoor).Name);
    }
  }
  EXPECT_EQ(got.size(), want.size());
  std::string differences;
  int shown = 0;
  for (const auto& [key, value] : want) {
    auto g = got.find(key);
    const std::string seen = g == got.end() ? "missing" : g->second;
    if (seen != value && shown++ < 10)
      differences += fmt::format("{} {}: want {}, got {}\n", key.first, key.second, value, seen);
  }
  EXPECT_EQ(differences, "");
}

#endif  // MARVOK_TDS_TEST_SERVER

}  // namespace
}  // namespace marvok
