/*
 * Runs odbc::Connection and Cursor against a live test server, then reads that server's log to see
 * what really reached it. The usual path is Start, Open, Query, rows through Next, and StopAndLog
 * last. Cursors go out of scope before their connection, and the connection is closed before the
 * server stops, by an inner block or an explicit reset. Without MARVOK_TDS_TEST_SERVER no test is
 * compiled.
 */
#include "db/odbc.h"

#include <gtest/gtest.h>

#include "support/aeos_test_server.h"
#include "db/statements.h"

namespace marvok {
namespace {

#ifdef MARVOK_TDS_TEST_SERVER

using dbtest::contains;

// Reads the door IDs of the lookup for "Main Entrance".
std::vector<std::string> readAll(odbc::Cursor& rows, Status* iteration) {
  // Rows read before an error are still returned. `iteration` is written only on an error, so the
  // caller passes a fresh Status and finds it OK after a normal end.
  std::vector<std::string> out;
  for (;;) {
    auto more = rows.Next();
    if (!more.ok()) {
      *iteration = more.status();
      break;
    }
    if (!more.value()) break;
    auto id = rows.Text(1);
    // A NULL or unreadable ID becomes "?" so that the number of rows stays right.
    out.push_back(id.ok() && id.value() ? *id.value() : "?");
  }
  return out;
}

TEST(OdbcServer, ConnectsAtTheFirstQueryAndKeepsTheConnection) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  {
    auto conn = odbc::Connection::Open(server.ConnectionString());
    ASSERT_TRUE(conn.ok()) << conn.status().ToString();
    // `rows` is destroyed at the end of each pass, which closes the cursor; Query requires that no
    // other cursor of the connection is open.
    for (int i = 0; i < 2; ++i) {
      auto rows = conn.value()->Query(doorLookupSQL(), {SqlParam::Text("Main Entrance")},
                                      Deadline::After(std::chrono::seconds(30)), std::nullopt);
      ASSERT_TRUE(rows.ok()) << rows.status().ToString();
      Status iteration;
      std::vector<std::string> ids = readAll(*rows.value(), &iteration);
      EXPECT_TRUE(iteration.ok()) << iteration.ToString();
      // Two entrances bear this name, 101 and 103.
      EXPECT_EQ(ids.size(), 2u);
    }
  }
  const std::string log = server.StopAndLog();
  // One connection and login for both queries.
  EXPECT_TRUE(contains(log, "login conn=1 ok")) << log;
  EXPECT_FALSE(contains(log, "conn=2")) << log;
  EXPECT_TRUE(contains(log, "sp_executesql")) << log;
  // 13 is the length of "Main Entrance": the parameter is declared as long as its text.
  EXPECT_TRUE(contains(log, "@p1 nvarchar(13)")) << log;
}

// The row-by-row reader (Cursor::DateTime, for results that cannot be bound
// in blocks) under TDS 7.2, which gets date and time types as nvarchar:
// the wall clock the text spells, the offset of a datetimeoffset dropped,
// the fraction kept to the nanosecond, NULL as no value.
TEST(OdbcServer, TheRowReaderTakesTheWallClockFromDateTextsOfTds72) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  {
    std::string cs = server.ConnectionString();
    // Both texts are 15 characters long. The server's connection string has to contain the 7.4
    // form, otherwise find gives npos and replace throws.
    cs.replace(cs.find("TDS_Version=7.4"), 15, "TDS_Version=7.2");
    auto conn = odbc::Connection::Open(cs);
    ASSERT_TRUE(conn.ok()) << conn.status().ToString();
    auto rows = conn.value()->Query(
        "SELECT CAST('2025-03-04 05:06:07.1234567 +09:30' AS datetimeoffset(7)), "
        "CAST('2024-02-29 23:59:59.5' AS datetime2(1)), CAST('2025-12-31' AS date), CAST(NULL AS datetime2)",
        {}, Deadline::After(std::chrono::seconds(30)), std::nullopt);
    ASSERT_TRUE(rows.ok()) << rows.status().ToString();
    auto more = rows.value()->Next();
    ASSERT_TRUE(more.ok() && more.value()) << more.status().ToString();
    struct Want { int y, mo, d, h, mi, s; int32_t nanos; };
    // The fraction .1234567 becomes 123456700 ns and .5 becomes 500000000. The hour stays 5
    // despite the +09:30 offset, and a plain date reads as midnight.
    const Want want[] = {{2025, 3, 4, 5, 6, 7, 123456700}, {2024, 2, 29, 23, 59, 59, 500000000},
                         {2025, 12, 31, 0, 0, 0, 0}};
    // Columns of a row must be read in ascending order, so the NULL in column 4 comes after this
    // loop.
    for (SQLUSMALLINT col = 1; col <= 3; ++col) {
      SCOPED_TRACE(col);
      auto t = rows.value()->DateTime(col);
      ASSERT_TRUE(t.ok()) << t.status().ToString();
      ASSERT_TRUE(t.value().has_value());
      const LocalDateTime& v = *t.value();
      const Want& w = want[col - 1];
      // Compared as whole vectors so that a failure prints all seven parts together.
      EXPECT_EQ(std::vector<int>({v.Year, v.Month, v.Day, v.Hour, v.Minute, v.Second, static_cast<int>(v.Nanos)}),
                std::vector<int>({w.y, w.mo, w.d, w.h, w.mi, w.s, static_cast<int>(w.nanos)}));
    }
    auto none = rows.value()->DateTime(4);
    ASSERT_TRUE(none.ok()) << none.status().ToString();
    EXPECT_FALSE(none.value().has_value());
  }
  const std::string log = server.StopAndLog();
  EXPECT_TRUE(contains(log, "login conn=1 ok")) << log;
}

TEST(OdbcServer, OpeningDoesNotContactTheServer) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  {
    auto conn = odbc::Connection::Open(server.ConnectionString());
    ASSERT_TRUE(conn.ok());
  }
  // Even a connection that never logged in would leave a connect line, so its absence shows that
  // Open stayed local.
  EXPECT_FALSE(contains(server.StopAndLog(), "connect conn="));
}

TEST(OdbcServer, RowsDeadlineCancelsTheRequestAndEndsTheRows) {
  dbtest::AeosServer server;
  ASSERT_EQ(server.Start(), "");
  auto conn = odbc::Connection::Open(server.ConnectionString());
  ASSERT_TRUE(conn.ok());
  {
    // Already passed when the first row is asked for.
    auto rows = conn.value()->Query(doorLookupSQL(), {SqlParam::Text("Main Entrance")},
                                    Deadline::After(std::chrono::seconds(30)),
                                    Deadline::After(std::chrono::milliseconds(0)));
    // The query has its own 30 s deadline and succeeds; the expired rows deadline shows only at
    // the first Next.
    ASSERT_TRUE(rows.ok()) << rows.status().ToString();
    Status iteration;
    EXPECT_TRUE(readAll(*rows.value(), &iteration).empty());
    EXPECT_EQ(iteration.ToString(), "deadline of 0 ms passed while reading rows; the request was cancelled");
    // The error is reported once. After it the cursor counts as finished, so Next says "no more
    // rows" instead of failing again.
    auto again = rows.value()->Next();
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again.value());
  }
  {
    // The connection is still good for the next query.
    auto rows = conn.value()->Query(doorLookupSQL(), {SqlParam::Text("Staff Gate")},
                                    Deadline::After(std::chrono::seconds(30)), std::nullopt);
    ASSERT_TRUE(rows.ok()) << rows.status().ToString();
    Status iteration;
    // Getting just 102 also shows that no row of the cancelled request is left over on the
    // connection.
    EXPECT_EQ(readAll(*rows.value(), &iteration), std::vector<std::string>{"102"});
    EXPECT_TRUE(iteration.ok()) << iteration.ToString();
  }
  // Closes the connection while the server is still running; both cursors have already gone with
  // their blocks.
  conn.value().reset();
  EXPECT_TRUE(contains(server.StopAndLog(), "\nattention")) << "the first request was not cancelled";
}

#endif  // MARVOK_TDS_TEST_SERVER

}  // namespace
}  // namespace marvok
