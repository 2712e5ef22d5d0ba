/*
 * Runs the whole fetch against a local test server and checks the returned carriers, the log lines
 * and the server's own log. The tests are compiled only with MARVOK_TDS_TEST_SERVER. They go
 * through fetchActivityAndEmployees(), so the activity query runs first and decides which carriers
 * are asked for. Each test starts its own server and captures the run log before it fetches.
 * Results are read from the returned map and from the global employeeActivityMap.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/aeos_test_server.h"
#include "db/queries.h"

namespace marvok {
namespace {

#ifdef MARVOK_TDS_TEST_SERVER

using dbtest::contains;

const std::vector<std::string> kTargets = {"101", "102", "103", "110"};

// Every extra column of the data set's carrier table with the text that
// carrier 1001's value must show.
const std::pair<const char*, const char*> kTypedColumns[] = {
    {"c_bigint", "-9007199254740993"},
    {"c_int", "-42"},
    {"c_smallint", "32767"},
    {"c_tinyint", "255"},
    {"c_bit", "true"},
    {"c_float", "0.00000015"},
    {"c_real", "1.100000023841858"},  // nullable real: read in double precision
    {"c_real_nn", "1.1"},             // NOT NULL real: single precision
    {"c_decimal", "12.50"},
    {"c_numeric", "0.5000"},
    {"c_money", "12.5000"},
    {"c_smallmoney", "-3.2500"},
    {"c_char", "ab   "},
    {"c_varchar", "Müller"},
    {"c_varcharmax", "long text"},
    {"c_nchar", "ñ    "},
    {"c_nvarcharmax", "Tür 🚪"},
    {"c_text", "plain text"},
    {"c_ntext", "ñ text"},
    {"c_xml", "<a b=\"1\"/>"},
    {"c_binary", "ABCD"},
    {"c_varbinary", "hi\n"},
    {"c_image", nullptr},  // the bytes 00 FF; see wantText
    {"c_guid", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
    {"c_date", "2025-03-04T00:00:00Z"},
    {"c_time", "1900-01-01T13:45:30Z"},
    {"c_datetime", "2025-03-04T07:10:00Z"},
    {"c_datetime2", "2025-03-04T23:59:59Z"},
    {"c_smalldatetime", "2025-03-04T12:34:00Z"},
    {"c_dto", "2025-03-04T23:30:00Z"},
};

// The length is given because the first byte is zero: built from the pointer alone, the string
// would end there and be empty.
std::string wantText(const char* text) { return text ? std::string(text) : std::string("\0\xFF", 2); }

Config carrierConfig(const std::string& connectionString) {
  Config cfg;
  cfg.Database.ConnectionString = connectionString;
  // The names cover special cases: a bracket that needs quoting, the ID column in another case,
  // and a column switched off, which must not be fetched.
  cfg.CarrierFields = {{"lastname", true}, {"Ab]c", true}, {"ObjectId", true}, {"unit", false}};
  for (const auto& [column, _] : kTypedColumns) cfg.CarrierFields[column] = true;
  return cfg;
}

// Seven days from midnight to midnight, local time, with the default deadlines.
Result<EmployeeMap> fetchWindow(const Config& cfg) {
  return fetchActivityAndEmployees(cfg, kTargets, localMidnight({2025, 3, 3}), localMidnight({2025, 3, 10}));
}

// Carrier 1001 has a value in each typed column and 1002 has NULL in the nullable ones, so both
// paths of each read are checked. Some values would expose a wrong C type: -9007199254740993 is
// one past 2 to the power of 53, so a detour through double would change it.
TEST(CarrierQueryServer, EveryColumnTypeHasItsDisplayText) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  dbtest::ScopedRunLog log;
  auto r = fetchWindow(carrierConfig(server.ConnectionString()));
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  const EmployeeMap& employees = r.value();
  // Asserted, not just expected, because at() below throws for a missing key.
  ASSERT_EQ(employees.count("1001"), 1u);
  ASSERT_EQ(employees.count("1002"), 1u);
  const Employee& full = *employees.at("1001");
  const Employee& empty = *employees.at("1002");
  EXPECT_EQ(full.ObjectID, "1001");
  EXPECT_EQ(full.field("objectid"), "1001");
  EXPECT_EQ(full.field("lastname"), "Zoë Müller");
  EXPECT_EQ(full.field("ab]c"), "bracket");  // keyed by the lower-cased column name
  EXPECT_EQ(full.Fields.count("unit"), 0u);  // configured false
  for (const auto& [column, text] : kTypedColumns) {
    EXPECT_EQ(full.field(column), wantText(text)) << column;
    // NULL shows as the empty text; the NOT NULL real of 1002 is 2.5.
    EXPECT_EQ(empty.field(column), std::string(column) == "c_real_nn" ? "2.5" : "") << column;
    // A NULL column must still have its key; field() alone might not show whether the entry is
    // there.
    EXPECT_EQ(empty.Fields.count(column), 1u) << column;
  }
  // Carrier 1001 shows only the true side of the bit column.
  EXPECT_EQ(employees.at("1003")->field("c_bit"), "false");
  // Linked to the activity records.
  EXPECT_EQ(employeeActivityMap.at("1001").Details.get(), employees.at("1001").get());
}

// In the first case the configured ObjectId adds no second column beside the leading c.[objectid],
// the closing bracket in Ab]c is doubled to [Ab]]c], and initials is dropped. That leaves three
// fields. The order is that of the map's keys, where the capital A sorts before the small l. With
// nothing switched on, the ID is still selected.
TEST(CarrierQueryServer, SelectListQuotesNamesAndAlwaysStartsWithObjectId) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  struct Case {
    std::map<std::string, bool> fields;
    const char* selectList;
    size_t fieldCount;
  };
  const Case cases[] = {
      {{{"lastname", true}, {"Ab]c", true}, {"ObjectId", true}, {"initials", false}},
       "c.[objectid], c.[Ab]]c], c.[lastname]", 3},
      {{{"lastname", false}}, "c.[objectid]", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selectList);
    // A new log for each case, so a line from the case before can't satisfy the checks.
    dbtest::ScopedRunLog log;
    Config cfg;
    cfg.Database.ConnectionString = server.ConnectionString();
    cfg.CarrierFields = c.fields;
    auto r = fetchWindow(cfg);
    ASSERT_TRUE(r.ok()) << r.status().ToString();
    ASSERT_EQ(r.value().count("1003"), 1u);
    EXPECT_EQ(r.value().at("1003")->Fields.size(), c.fieldCount);
    const std::string text = log.Text();
    EXPECT_TRUE(contains(text, fmt::format("  [fetchActivityAndEmployees] Selecting carrier fields: {}\n",
                                           c.selectList)))
        << text;
    EXPECT_TRUE(contains(text, fmt::format("  [fetchActivityAndEmployees] Generated Carrier SQL:\nSELECT {} FROM "
                                           "[aeosdb].[dbo].[carrier] c JOIN STRING_SPLIT(@p1, ',') s ON c.objectid "
                                           "= s.value WHERE c.removaldate IS NULL;\n",
                                           c.selectList)))
        << text;
  }
  // What the server was sent, not only what was logged.
  EXPECT_TRUE(contains(server.StopAndLog(), "SELECT c.[objectid], c.[Ab]]c], c.[lastname] FROM"));
}

// The activity of a removed carrier stays, but without Details. The fetch succeeds with four of
// five carriers, and the difference shows up only as a warning in the log.
TEST(CarrierQueryServer, RemovedCarrierIsMissingAndCounted) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  dbtest::ScopedRunLog log;
  Config cfg;
  cfg.Database.ConnectionString = server.ConnectionString();
  auto r = fetchWindow(cfg);
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  // 1001..1005 had activity; 1005 is removed from the carrier table.
  EXPECT_EQ(employeeActivityMap.size(), 5u);
  EXPECT_EQ(r.value().size(), 4u);
  EXPECT_EQ(r.value().count("1005"), 0u);
  EXPECT_EQ(employeeActivityMap.at("1005").Details, nullptr);
  const std::string text = log.Text();
  // The five IDs with their commas take 24 characters, less than the 50 that are logged, so the
  // list is whole; the dots follow even then.
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] Using carrier IDs string parameter (count: 5): "
                             "'1001,1002,1003,1004,1005...'\n"))
      << text;
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] Finished processing carrier details. Linked details "
                             "for 4 employees.\n"));
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] ⚠️ Warning: Fetched details for 4 carriers, but "
                             "expected 5 based on activity. Some carriers might be removed or details missing.\n"));
  EXPECT_TRUE(contains(text, "  [fetchActivityAndEmployees] Finished fetching activity and employees.\n"));
}

// The server holds the carrier query back for 60000 ms while the budget is 300 ms, so only the
// deadline can end it early. The delay is tied to the carrier table, which lets the activity query
// before it finish.
TEST(CarrierQueryServer, StalledQueryIsCancelledAtItsDeadline) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start({"--delay", "[carrier] c=60000"}), "");
  dbtest::ScopedRunLog log;
  Config cfg;
  cfg.Database.ConnectionString = server.ConnectionString();
  auto r = fetchActivityAndEmployees(cfg, kTargets, localMidnight({2025, 3, 3}), localMidnight({2025, 3, 10}),
                                     DbDeadlines{.Carrier = std::chrono::milliseconds(300)});
  ASSERT_FALSE(r.ok());
  // The colon right after "carriers" matters: it tells the general error from the STRING_SPLIT
  // one, which goes on with other words.
  EXPECT_TRUE(r.status().message().rfind("db query error fetching carriers: ", 0) == 0) << r.status().message();
  EXPECT_TRUE(contains(log.Text(), "  [fetchActivityAndEmployees] ❌ DB Query Error (Carrier): "));
  // An attention is the TDS message that cancels a running request, so its entry proves that the
  // server was told to stop and the client didn't merely quit waiting.
  EXPECT_TRUE(contains(server.StopAndLog(), "\nattention"));
}

#endif  // MARVOK_TDS_TEST_SERVER

}  // namespace
}  // namespace marvok
