// Drives tds-test-server through the real unixODBC driver manager and the
// FreeTDS ODBC driver: result types, the date-time rules, the report's three
// statements, cancels, fault options, logins, TLS and data-file errors.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "db/statements.h"
#include "odbc_client.h"
#include "support/checked_server.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tdsserver {
namespace {

using marvok::testing::ProcessOptions;
// Stopping a server fails the test unless it exits with status 0.
using ServerProcess = marvok::testing::CheckedServerProcess;
using marvok::testing::TempDir;
using Rows = std::vector<std::vector<std::string>>;

// The folder of the test data files, set by a macro at build time.
const std::string kData = TDS_SERVER_TESTDATA;

// Starts a server on one data file with a fixed login; the extra options follow the standard ones.
// On failure it records the test failure and returns null, so callers must check the pointer with
// ASSERT_TRUE before using it. The returned object owns the process.
std::unique_ptr<ServerProcess> startServer(const std::string& dataFile, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {TDS_SERVER, "--data", dataFile, "--user", "sa", "--password", "Secret1!"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto server = std::make_unique<ServerProcess>();
  std::string error;
  if (!server->Start(argv, ProcessOptions{}, &error)) {
    ADD_FAILURE() << "server did not start: " << error;
    return nullptr;
  }
  return server;
}

// Logs in to the server's own port with the default credentials of connectionString, which must
// agree with those in startServer. The result is the error text.
std::string connect(odbc::Connection* c, const ServerProcess& s) { return c->connect(odbc::connectionString(s.port())); }

// Builds a datetimeoffset parameter with whole minutes: seconds, fraction and the minutes of the
// offset are zero. The last argument is the offset in hours, so 5 March 00:00 with 1 is the
// instant 23:00 UTC on 4 March.
odbc::TimestampOffset offsetTime(int y, int mo, int d, int h, int mi, int tzh) {
  return odbc::TimestampOffset{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo), static_cast<SQLUSMALLINT>(d),
                               static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), 0, 0,
                               static_cast<SQLSMALLINT>(tzh), 0};
}

// Looks for a log line that begins with the prefix. A plain find would also accept the text in the
// middle of a line, for instance inside a logged statement.
bool hasLine(const std::string& log, const std::string& prefix) {
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    // compare stops at the end of the log, so a prefix longer than the rest simply does not match.
    // A last line without a newline is looked at too.
    if (log.compare(at, prefix.size(), prefix) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// ---- result types ----

struct TypeCase {
  // The expected column name. The cases are matched by position, so their order must be that of
  // the columns in the data file.
  const char* column;
  SQLSMALLINT sqlType;
  // The column size as the driver reports it: characters for text, precision for numbers, and the
  // display width for dates and times.
  SQLULEN size;
  SQLSMALLINT digits;
  // The value of the first row in the text form that fetchAll gives; binary columns appear as
  // hexadecimal digits.
  const char* text;
};

// Runs the same checks on two tables with equal columns, one declared NOT NULL and one nullable.
// Type, size and digits must agree in both; the nullable flag is what differs, and the nullable
// table has a second row in which every column is NULL.
TEST(TdsServerTypes, EveryColumnTypeArrivesWithSqlServersTypeInformation) {
  auto server = startServer(kData + "/types.sql");
  ASSERT_TRUE(server);
  const TypeCase cases[] = {
      {"c_bit", SQL_BIT, 1, 0, "1"},
      {"c_tinyint", SQL_TINYINT, 3, 0, "255"},
      {"c_smallint", SQL_SMALLINT, 5, 0, "-32768"},
      {"c_int", SQL_INTEGER, 10, 0, "2147483647"},
      {"c_bigint", SQL_BIGINT, 19, 0, "-9223372036854775807"},
      {"c_float", SQL_DOUBLE, 53, 0, "2.5"},  // FreeTDS reports float(53) as SQL_DOUBLE
      {"c_real", SQL_REAL, 24, 0, "1.5"},
      {"c_decimal", SQL_NUMERIC, 10, 2, "12.50"},  // FreeTDS reports decimal as SQL_NUMERIC
      {"c_numeric", SQL_NUMERIC, 12, 3, "-1.250"},
      {"c_money", SQL_DECIMAL, 19, 4, "12.5000"},
      {"c_smallmoney", SQL_DECIMAL, 10, 4, "-3.2500"},
      {"c_char", SQL_CHAR, 5, 0, "ab   "},
      {"c_varchar", SQL_VARCHAR, 20, 0, "h\u00e9llo"},
      {"c_varcharmax", SQL_VARCHAR, 0, 0, "big"},  // (max): size 0
      {"c_nchar", SQL_WCHAR, 5, 0, "\u20ac    "},
      {"c_nvarchar", SQL_WVARCHAR, 20, 0, "Z\u00fcrich \u2713"},
      {"c_nvarcharmax", SQL_WVARCHAR, 0, 0, "long"},
      {"c_text", SQL_LONGVARCHAR, 2147483647, 0, "some text"},
      {"c_ntext", SQL_WLONGVARCHAR, 1073741823, 0, "some ntext"},
      {"c_xml", odbc::kSqlXml, 0, 0, "<a>1</a>"},
      {"c_binary", SQL_BINARY, 4, 0, "01020000"},
      {"c_varbinary", SQL_VARBINARY, 8, 0, "deadbeef"},
      {"c_varbinarymax", SQL_VARBINARY, 0, 0, "00ff"},
      {"c_image", SQL_LONGVARBINARY, 2147483647, 0, "ff"},
      {"c_guid", SQL_GUID, 36, 0, "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {"c_date", SQL_TYPE_DATE, 10, 0, "2024-03-04"},
      {"c_time", odbc::kSqlTime2, 12, 3, "08:05:01.123"},
      {"c_datetime", SQL_TYPE_TIMESTAMP, 23, 3, "2024-03-04 08:05:00.123"},
      {"c_datetime2", SQL_TYPE_TIMESTAMP, 27, 7, "2024-03-04 08:05:00.1234567"},
      {"c_smalldatetime", SQL_TYPE_TIMESTAMP, 16, 0, "2024-03-04 08:05:00"},
      {"c_dto", odbc::kSqlTimestampOffset, 34, 7, "2024-03-04 08:05:00.1234567 +01:00"},
  };
  for (const char* table : {"typed_nn", "typed_null"}) {
    SCOPED_TRACE(table);
    const bool nullable = std::string(table) == "typed_null";
    odbc::Connection c;
    ASSERT_EQ(connect(&c, *server), "");
    odbc::Statement st(c);
    ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect(std::string("SELECT * FROM [aeosdb].[dbo].[") + table + "]")))
        << st.diagnostics();
    // The column descriptions are taken before the rows are fetched, while the result is open.
    auto cols = st.columns();
    Rows rows;
    EXPECT_EQ(st.fetchAll(&rows), SQL_NO_DATA) << st.diagnostics();
    // The loop below indexes cases, cols and rows[0] together, so a wrong number of columns or
    // rows has to end the test here.
    ASSERT_EQ(cols.size(), std::size(cases));
    ASSERT_EQ(rows.size(), nullable ? 2u : 1u);
    for (size_t i = 0; i < cols.size(); ++i) {
      const TypeCase& want = cases[i];
      SCOPED_TRACE(want.column);
      EXPECT_EQ(cols[i].name, want.column);
      EXPECT_EQ(cols[i].type, want.sqlType);
      EXPECT_EQ(cols[i].size, want.size);
      EXPECT_EQ(cols[i].digits, want.digits);
      EXPECT_EQ(cols[i].nullable, nullable ? SQL_NULLABLE : SQL_NO_NULLS);
      EXPECT_EQ(rows[0][i], want.text);
      if (nullable) {
        EXPECT_EQ(rows[1][i], "NULL");
      }
    }
  }
  // Stopped by hand, although the process wrapper checks the exit status as well, so that a
  // failure shows up with this message.
  EXPECT_EQ(server->Stop(), 0) << "SIGTERM ends the server with status 0";
}

// ---- date-time semantics ----

const char* kMoments = R"(
CREATE TABLE moments (id int NOT NULL, dt datetime NOT NULL, dt2 datetime2(7) NOT NULL);
INSERT INTO moments VALUES
  (1, '2024-03-04 23:00:00', '2024-03-04 23:00:00'),
  (2, '2024-03-05 00:00:00', '2024-03-05 00:00:00.0000000'),
  (3, '2024-03-05 22:59:59.997', '2024-03-05 22:59:59.997'),
  (4, '2024-03-05 23:00:00', '2024-03-05 23:00:00'),
  (5, '2024-03-06 00:00:00', '2024-03-06 00:00:00'),
  (6, '2024-03-05 00:00:00.003', '2024-03-05 00:00:00.0030000');
)";

struct MomentCase {
  // Shown by SCOPED_TRACE, so that a failure names the rule it breaks.
  const char* what;
  const char* where;
  // The matching ids in ascending order, joined with commas, so that one string comparison shows
  // both missing and surplus rows.
  std::string expectedIds;
};

// The date of a stored time has a short way; it must give what the general
// conversion gives, and leave texts that are no valid date-time to it.
TEST(TdsServerDateTime, CastToDateOfStoredTimesAndOfTexts) {
  TempDir dir;
  dir.write("moments.sql", kMoments);
  auto server = startServer(dir.file("moments.sql"));
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  {
    odbc::Statement st(c);
    // Row 1 at 23:00 and row 6 just past midnight lie close to the ends of a day: an hour's shift
    // forward for the one or back for the other would change the date. The third column passes
    // through text first and must agree with the two direct casts.
    ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect(
        "SELECT id, CAST(dt AS DATE), CAST(dt2 AS date), CAST(CAST(dt2 AS nvarchar(30)) AS date) FROM moments "
        "WHERE id IN (1, 3, 6) ORDER BY id")))
        << st.diagnostics();
    Rows rows;
    st.fetchAll(&rows);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "2024-03-04", "2024-03-04", "2024-03-04"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"3", "2024-03-05", "2024-03-05", "2024-03-05"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"6", "2024-03-05", "2024-03-05", "2024-03-05"}));
  }
  // Texts at the borders of the stored shape. The refused ones have the right length and
  // punctuation but name a day or an hour that does not exist, so a check of the shape alone would
  // let them through and return their first ten characters.
  const struct {
    const char* text;
    const char* date;  // null: the conversion fails
  } cases[] = {
      {"2024-02-29 23:59:59.9999999", "2024-02-29"},  // a leap day
      {"2023-02-29 00:00:00.0000000", nullptr},       // no leap day that year
      {"2024-04-31 00:00:00.0000000", nullptr},
      {"2024-03-05 24:00:00.0000000", nullptr},
      {"2024-03-05 08:00:00.0000000 +01:00", "2024-03-05"},  // not the stored shape: the general way
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    odbc::Statement st(c);
    // The text is pasted into the statement as a literal; none of the cases contains a quote, so
    // no escaping is needed.
    const SQLRETURN rc = st.execDirect(std::string("SELECT CAST('") + k.text + "' AS date)");
    Rows rows;
    if (SQL_SUCCEEDED(rc)) st.fetchAll(&rows);
    if (k.date) {
      ASSERT_TRUE(SQL_SUCCEEDED(rc)) << st.diagnostics();
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], k.date);
    } else {
      // A failing conversion may surface when the statement is executed or only when the row is
      // fetched, so either an error code or a missing row is accepted. The returned value is
      // printed if there is one after all.
      EXPECT_TRUE(!SQL_SUCCEEDED(rc) || rows.empty()) << (rows.empty() ? "" : rows[0][0]);
    }
  }
}

// Runs small filters over the moments table to pin down which type wins in a mixed comparison. The
// rows sit on, just before and just after the borders, so a wrong rule adds or drops an id and
// does not go unnoticed.
TEST(TdsServerDateTime, MixedTypesCompareBySqlServersRules) {
  TempDir dir;
  dir.write("moments.sql", kMoments);
  auto server = startServer(dir.file("moments.sql"));
  ASSERT_TRUE(server);
  // @p1/@p2: local midnights of 5 and 6 March at +01:00, sent as datetimeoffset(7).
  const MomentCase cases[] = {
      {"datetime meets datetimeoffset: the datetime is read as UTC, equal instants are equal",
       "dt = @p1", "1"},
      {"half-open window on instants: 23:00Z is the start, 23:00Z the next day the end",
       "dt >= @p1 AND dt < @p2", "1,2,3,6"},
      {"the offset dropped by CAST AS datetime2 compares wall clocks: midnight is inside, the next one outside",
       "dt >= CAST(@p1 AS datetime2(7)) AND dt < CAST(@p2 AS datetime2(7))", "2,3,4,6"},
      {"datetime and datetime2 compare exactly: .000 = .0000000, but .003 (1/300 s) is not .0030000",
       "dt = dt2", "1,2,4,5"},
      {"a string literal takes the date-time type", "dt < '2024-03-05'", "1"},
  };
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    odbc::Statement st(c);
    // The two instants are 23:00 UTC on 4 and 5 March, exactly the times of rows 1 and 4. Read as
    // instants, the window takes in row 1 and leaves out row 4; read as wall clocks, it starts at
    // row 2 and leaves out row 5.
    st.bindOffset(offsetTime(2024, 3, 5, 0, 0, 1));
    // Both parameters are bound in every case, because the declaration below names both even when
    // the condition uses one or none.
    st.bindOffset(offsetTime(2024, 3, 6, 0, 0, 1));
    std::string sql = std::string("SELECT id FROM moments WHERE ") + k.where + " ORDER BY id";
    ASSERT_TRUE(SQL_SUCCEEDED(st.executeSql(sql, "@p1 datetimeoffset(7), @p2 datetimeoffset(7)"))) << st.diagnostics();
    Rows rows;
    st.fetchAll(&rows);
    std::string ids;
    // The first id is added without a comma, so rows 1 and 2 become "1,2".
    for (const auto& r : rows) ids += (ids.empty() ? "" : ",") + r[0];
    EXPECT_EQ(ids, k.expectedIds);
  }
  // CAST keeps the wall clock of the datetimeoffset and drops its offset.
  odbc::Statement st(c);
  // The same parameter is used three times in one statement, so the three results differ by the
  // cast and not by the input.
  st.bindOffset(offsetTime(2024, 3, 5, 0, 0, 1));
  ASSERT_TRUE(SQL_SUCCEEDED(st.executeSql("SELECT CAST(@p1 AS datetime2(7)) AS wall, CAST(@p1 AS DATE) AS day, @p1 AS asis",
                                          "@p1 datetimeoffset(7)")))
      << st.diagnostics();
  auto cols = st.columns();
  Rows rows;
  st.fetchAll(&rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "2024-03-05 00:00:00.0000000");
  EXPECT_EQ(rows[0][1], "2024-03-05");
  EXPECT_EQ(rows[0][2], "2024-03-05 00:00:00.0000000 +01:00");
  // The type information has to follow the cast as well: a right value sent under the wrong type
  // would reach a client as something else.
  EXPECT_EQ(cols[0].type, SQL_TYPE_TIMESTAMP);
  EXPECT_EQ(cols[1].type, SQL_TYPE_DATE);
  EXPECT_EQ(cols[2].type, odbc::kSqlTimestampOffset);
}

TEST(TdsServerStrings, EqualityIgnoresCaseAndTrailingSpaces) {
  auto server = startServer(kData + "/aeos.sql");
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  odbc::Statement st(c);
  // The case differs from the stored name and two spaces follow it. Both doors called Main
  // Entrance, 10 and 14, must still be found.
  st.bindText("MAIN entrance  ");
  ASSERT_TRUE(SQL_SUCCEEDED(st.executeSql("SELECT objectid FROM entrance WHERE name = @p1 ORDER BY objectid",
                                          "@p1 nvarchar(100)")))
      << st.diagnostics();
  Rows rows;
  st.fetchAll(&rows);
  EXPECT_EQ(rows, (Rows{{"10"}, {"14"}}));
}

// As SQL_Latin1_General_CP1_CI_AS compares nvarchar data: case folded for
// letters beyond ASCII too, accents significant.
TEST(TdsServerStrings, CaseIsFoldedBeyondAsciiAndAccentsCount) {
  auto server = startServer(kData + "/aeos.sql");
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  // Pairs from Latin-1, Latin Extended-A, Greek with tonos and Cyrillic, which take different
  // branches of foldCase. ü and u stay different because accents count. ß is not expanded to two
  // letters, so "Straße" and "STRASSE" already part at the fifth letter.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"EINGANG SÜD", "Eingang Süd", "1"}, {"ÉCOLE Œ", "école œ", "1"}, {"ŁÓDŹ", "łódź", "1"},
      {"ΠΌΛΗ", "πόλη", "1"},               {"ВХОД", "вход", "1"},       {"Eingang Sud", "Eingang Süd", "0"},
      {"Straße", "STRASSE", "0"},
  };
  for (const auto& [a, b, want] : cases) {
    SCOPED_TRACE(std::string(a) + " = " + b);
    odbc::Statement st(c);
    st.bindText(a);
    st.bindText(b);
    // The comparison runs in the server on two bound parameters, so no table column takes part and
    // the result is a plain 1 or 0.
    ASSERT_TRUE(SQL_SUCCEEDED(st.executeSql("SELECT CASE WHEN @p1 = @p2 THEN 1 ELSE 0 END AS same",
                                            "@p1 nvarchar(40), @p2 nvarchar(40)")))
        << st.diagnostics();
    Rows rows;
    st.fetchAll(&rows);
    EXPECT_EQ(rows, (Rows{{want}}));
  }
}

// ---- the report's three statements ----

Rows sorted(Rows r) {
  // For results whose row order is not part of the check. Rows compare as lists of strings, so
  // "10" comes before "9".
  std::sort(r.begin(), r.end());
  return r;
}

// Runs the statements built by the program's own code, not copies of them, against one data file
// and over one connection. It checks the door lookup, the daily activity and the carrier details,
// then reads the server's log to see in which form the driver really sent the parameters.
TEST(TdsServerAeos, TheReportsThreeStatementsRunWithSqlServersMeaning) {
  auto server = startServer(kData + "/aeos.sql");
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");

  // Door lookup; the names list is longer than 4000 characters, so it travels as nvarchar(max).
  std::string names = marvok::joinNames({"Main Entrance", "Staff Gate", "Old Gate"});
  // Pads the list with names that match no door until it is longer than 4100 characters, past the
  // 4000 that nvarchar(n) can hold. The padding must not change the result.
  for (int i = 0; names.size() <= 4100; ++i) names += marvok::kNameSeparator + ("Unknown door number " + std::to_string(i));
  {
    odbc::Statement st(c);
    st.bindText(names, SQL_WLONGVARCHAR);
    ASSERT_TRUE(SQL_SUCCEEDED(st.executeSql(marvok::doorLookupSQL(), "@p1 nvarchar(max)"))) << st.diagnostics();
    Rows rows;
    EXPECT_EQ(st.fetchAll(&rows), SQL_NO_DATA);
    // Door 14 shares its name with door 10, so one name gives two rows. "Old Gate" is asked for
    // but yields none.
    EXPECT_EQ(sorted(rows), (Rows{{"10", "Main Entrance"}, {"11", "Staff Gate"}, {"14", "Main Entrance"}}));
  }
  // Daily activity for 4 and 5 March at +01:00, door IDs 10, 11 and 14.
  {
    odbc::Statement st(c);
    st.bindOffset(offsetTime(2024, 3, 4, 0, 0, 1));
    st.bindOffset(offsetTime(2024, 3, 6, 0, 0, 1));
    st.bindText("10,11,14");
    // The two optional entrance columns are added to the statement here, which makes nine result
    // columns instead of seven.
    auto select = marvok::entranceSelect({{"location", true}, {"siteobjectid", true}});
    ASSERT_TRUE(SQL_SUCCEEDED(st.executeSql(marvok::activitySQL(select),
                                            "@p1 datetimeoffset(7), @p2 datetimeoffset(7), @p3 nvarchar(max)")))
        << st.diagnostics();
    auto cols = st.columns();
    struct Want {
      const char* name;
      SQLSMALLINT type;
      SQLSMALLINT digits;
    };
    const Want want[] = {{"carrierid", SQL_BIGINT, 0},           {"event_date", SQL_TYPE_DATE, 0},
                         {"global_first_seen_ts", SQL_TYPE_TIMESTAMP, 3}, {"global_last_seen_ts", SQL_TYPE_TIMESTAMP, 3},
                         {"target_first_seen_ts", SQL_TYPE_TIMESTAMP, 3}, {"first_target_entranceid", SQL_BIGINT, 0},
                         {"name", SQL_WVARCHAR, 0},                   {"location", SQL_WVARCHAR, 0},
                         {"siteobjectid", SQL_BIGINT, 0}};
    // A different number of columns would make the loop read past the end of want, hence ASSERT
    // and not EXPECT.
    ASSERT_EQ(cols.size(), std::size(want));
    for (size_t i = 0; i < cols.size(); ++i) {
      SCOPED_TRACE(want[i].name);
      EXPECT_EQ(cols[i].name, want[i].name);
      EXPECT_EQ(cols[i].type, want[i].type);
      EXPECT_EQ(cols[i].digits, want[i].digits);
    }
    Rows rows;
    // The rows are compared as they arrive, without sorting, so the order by carrier and date is
    // part of the check.
    EXPECT_EQ(st.fetchAll(&rows), SQL_NO_DATA) << st.diagnostics();
    // 100: first seen 07:10 at a non-target door, first target door 10 at 08:05.
    // 101: only a non-target door, no row. 102: the event at the window's end is outside.
    EXPECT_EQ(rows, (Rows{{"100", "2024-03-04", "2024-03-04 07:10:00.000", "2024-03-04 17:30:00.000",
                           "2024-03-04 08:05:00.000", "10", "Main Entrance", "Building A", "1"},
                          {"102", "2024-03-05", "2024-03-05 00:00:00.000", "2024-03-05 00:00:00.000",
                           "2024-03-05 00:00:00.000", "11", "Staff Gate", "Building B", "1"},
                          {"103", "2024-03-04", "2024-03-04 23:30:00.000", "2024-03-04 23:30:00.000",
                           "2024-03-04 23:30:00.000", "10", "Main Entrance", "Building A", "1"}}));
  }
  // Carrier details with a column whose name holds "]".
  {
    odbc::Statement st(c);
    st.bindText("100,102,103,101");
    // "ObjectId" is asked for in another spelling although the list already starts with objectid;
    // it must not appear twice. The bracket in "Ab]c" has to be doubled inside the quoted name.
    std::string list = marvok::carrierSelectList({{"Ab]c", true}, {"lastname", true}, {"ObjectId", true}});
    ASSERT_EQ(list, "c.[objectid], c.[Ab]]c], c.[lastname]");
    ASSERT_TRUE(SQL_SUCCEEDED(st.executeSql(marvok::carrierSQL(list), "@p1 nvarchar(max)"))) << st.diagnostics();
    auto cols = st.columns();
    ASSERT_EQ(cols.size(), 3u);
    EXPECT_EQ(cols[1].name, "Ab]c");
    Rows rows;
    st.fetchAll(&rows);
    // Carrier 103 is asked for but no row is expected. For 101 the first extra column is NULL,
    // which fetchAll shows as the word NULL.
    EXPECT_EQ(sorted(rows), (Rows{{"100", "x]y", "Jansen"}, {"101", "NULL", "de Vries"}, {"102", "z", "Bakker"}}));
  }
  std::string log = server->StderrText();
  EXPECT_NE(log.find("sp_executesql (by name)"), std::string::npos) << log;
  // The driver sends the datetimeoffset as text. Its 33 characters are the date, the T, sixteen
  // for the time and six for the offset, and the declared length in the log follows from that.
  EXPECT_NE(log.find("@p1 nvarchar(33) = '2024-03-04T00:00:00.0000000+01:00'"), std::string::npos) << log;
  EXPECT_NE(log.find("@p3 nvarchar(8) = '10,11,14'"), std::string::npos) << log;
  // \x1F is the separator between the names. A hexadecimal escape takes in as many hex digits as
  // follow, so this literal works because S, O and U are none; a name starting with A to F would
  // need the string split after the escape.
  EXPECT_NE(log.find("@p1 nvarchar(max) = 'Main Entrance\x1FStaff Gate\x1FOld Gate\x1FUnknown door number 0\x1F"), std::string::npos);
}

// ---- cancel ----

TEST(TdsServerCancel, TimeoutAndSQLCancelReachTheServerDuringADelay) {
  // The delay applies to statements that contain the marker text, so each test statement decides
  // by its own wording whether it is held up.
  auto server = startServer(kData + "/aeos.sql", {"--delay", "SLOW_MARKER=30000"});
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  {
    odbc::Statement st(c);
    // The driver gives up after one second and sends an attention to the server, well within the
    // delay. ODBC reports this as HYT00, timeout expired.
    SQLSetStmtAttr(st.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
    st.bindText("10");
    SQLRETURN rc = st.executeSql("SELECT objectid FROM entrance WHERE objectid = @p1 AND 'SLOW_MARKER' <> ''",
                                 "@p1 nvarchar(10)");
    EXPECT_FALSE(SQL_SUCCEEDED(rc));
    EXPECT_NE(st.diagnostics().find("HYT00"), std::string::npos) << st.diagnostics();
  }
  {
    odbc::Statement st(c);
    // execDirect blocks until the reply comes, so the cancel has to be issued from a second
    // thread.
    std::thread canceller([&] {
      // Cancel once the server sits in the delay of the second statement.
      for (int i = 0; i < 1000; ++i) {
        std::string log = server->StderrText();
        size_t first = log.find("delay conn=");
        // The timeout case above already left one delay line in the log. The second one shows that
        // the new statement has reached the server; an earlier cancel would find nothing to stop.
        // The wait ends after about 20 seconds at the latest, and then the cancel is sent anyway.
        if (first != std::string::npos && log.find("delay conn=", first + 1) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      SQLCancel(st.handle());
    });
    SQLRETURN rc = st.execDirect("SELECT 3 AS three /* SLOW_MARKER */");
    // Joined before the diagnostics are read and before st goes out of scope, because the thread
    // uses its handle.
    canceller.join();
    EXPECT_FALSE(SQL_SUCCEEDED(rc));
    // HY008 is the ODBC state for a cancelled operation, as opposed to the timeout's HYT00.
    EXPECT_NE(st.diagnostics().find("HY008"), std::string::npos) << st.diagnostics();
  }
  // The connection is still in step with the server.
  odbc::Statement st(c);
  ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect("SELECT COUNT(*) AS n FROM entrance"))) << st.diagnostics();
  Rows rows;
  st.fetchAll(&rows);
  EXPECT_EQ(rows, (Rows{{"5"}}));
  std::string log = server->StderrText();
  int attentions = 0;
  // Counts log lines that start with the word, by searching for the newline in front of it. Two
  // are expected, one from the timeout and one from SQLCancel.
  for (size_t at = log.find("\nattention"); at != std::string::npos; at = log.find("\nattention", at + 1)) ++attentions;
  EXPECT_EQ(attentions, 2) << log;
}

// A result far larger than the socket buffers, so that a cancel arrives while
// the server is still sending it: full packets have gone out that end inside
// a row. The reply must end at a row's end, then the acknowledgement follows;
// otherwise FreeTDS hangs or loses step with the server.
std::string wideTable(int rows, int width) {
  std::string data = "CREATE TABLE wide (id int NOT NULL, filler nvarchar(max) NOT NULL);\n";
  const std::string filler(static_cast<size_t>(width), 'w');
  for (int i = 1; i <= rows; ++i) {
    // Rows are grouped into INSERT statements of 500: a new one starts at rows 1, 501, 1001 and so
    // on.
    if (i % 500 == 1) data += "INSERT INTO wide VALUES\n";
    // The tuple ends its statement with a semicolon at every 500th row and at the last one, which
    // also closes a final group that is not full.
    data += "  (" + std::to_string(i) + ", N'" + filler + "')" + (i % 500 == 0 || i == rows ? ";\n" : ",\n");
  }
  return data;
}

TEST(TdsServerCancel, SQLCancelInTheMiddleOfAFastResultKeepsTheConnectionInStep) {
  TempDir dir;
  // 5000 rows of 1999 characters, sent as UTF-16 with two bytes each, make about 20 MB, so the
  // server is still sending when the cancel arrives.
  dir.write("wide.sql", wideTable(5000, 1999));
  auto server = startServer(dir.file("wide.sql"));
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  // The rounds cancel after 10, 20, 30, 40 and 50 rows, so the attention meets the stream at
  // different places. All of them share one connection: bytes left over from one round would spoil
  // the next.
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    {
      odbc::Statement st(c);
      ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect("SELECT id, filler FROM wide ORDER BY id"))) << st.diagnostics();
      for (int i = 0; i < 10 * round; ++i) ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st.handle()))) << st.diagnostics();
      // Here the call comes from the same thread, between two fetches, since no call is blocked at
      // this point.
      ASSERT_TRUE(SQL_SUCCEEDED(SQLCancel(st.handle()))) << st.diagnostics();
    }
    odbc::Statement st(c);
    ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect("SELECT COUNT(*), MAX(id) FROM wide"))) << st.diagnostics();
    Rows rows;
    // A full, correct answer to the next query shows that the rest of the cancelled result was
    // drained up to its acknowledgement.
    EXPECT_EQ(st.fetchAll(&rows), SQL_NO_DATA) << st.diagnostics();
    EXPECT_EQ(rows, (Rows{{"5000", "5000"}}));
  }
  const std::string log = server->StderrText();
  int midResult = 0;
  for (size_t at = log.find("\nattention conn=1 after "); at != std::string::npos;
       at = log.find("\nattention conn=1 after ", at + 1))
    ++midResult;
  // Without this count the test could pass although a cancel had come after the end of the result
  // and had proved nothing.
  EXPECT_EQ(midResult, 5) << "every cancel must meet the result while it is being sent\n" << log;
  EXPECT_FALSE(hasLine(log, "protocol")) << log;
}

// ---- fault options ----

struct FaultCase {
  // The server option under test; rows is its argument as text, and rowsBefore the same number for
  // the comparison.
  const char* option;
  const char* rows;
  size_t rowsBefore;
  const char* diagnostic;
};

// Lets the server fail on purpose in the middle of a result, once with an error message and once
// by closing the connection. The client must still receive the rows sent before that point.
TEST(TdsServerFaults, ErrorAndHangUpAfterRows) {
  const FaultCase cases[] = {
      {"--error-after-rows", "2", 2, "Injected failure after 2 rows"},
      {"--close-after-rows", "1", 1, "Unexpected EOF from the server"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.option);
    auto server = startServer(kData + "/aeos.sql", {k.option, k.rows});
    ASSERT_TRUE(server);
    odbc::Connection c;
    ASSERT_EQ(connect(&c, *server), "");
    odbc::Statement st(c);
    SQLRETURN rc = st.executeSql("SELECT objectid FROM eventlog ORDER BY objectid", "");
    Rows rows;
    // The failure may already show in the call that executes the statement, so fetching goes on
    // only if that call succeeded. rc then holds the outcome of whichever step failed.
    if (SQL_SUCCEEDED(rc)) rc = st.fetchAll(&rows);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_EQ(rows.size(), k.rowsBefore);
    EXPECT_NE(st.diagnostics().find(k.diagnostic), std::string::npos) << st.diagnostics();
    EXPECT_TRUE(hasLine(server->StderrText(), "fault conn=1")) << server->StderrText();
  }
}

struct LoginCase {
  // Names the case in the trace; the fields after it describe the server's options, the client's
  // input and the signs of refusal on both sides.
  const char* what;
  std::vector<std::string> serverArgs;
  std::string password;
  std::string extra;  // appended to the connection string
  const char* diagnostic;
  // The start of the expected log line. Every case has a server of its own, so the connection
  // number is 1 throughout.
  const char* logLine;
};

TEST(TdsServerLogin, RefusedLogins) {
  const LoginCase cases[] = {
      {"wrong password", {}, "wrong", "", "Login failed for user 'sa'.", "login conn=1 refused: Login failed for user 'sa'."},
      {"--refuse-login", {"--refuse-login"}, "Secret1!", "", "18456", "login conn=1 refused"},
      {"a client that requires encryption", {}, "Secret1!", ";Encryption=require", "", "prelogin conn=1: the client requires encryption"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto server = startServer(kData + "/aeos.sql", k.serverArgs);
    ASSERT_TRUE(server);
    odbc::Connection c;
    std::string err = c.connect(odbc::connectionString(server->port(), "sa", k.password) + k.extra);
    EXPECT_NE(err, "");
    EXPECT_NE(err.find(k.diagnostic), std::string::npos) << err;
    EXPECT_TRUE(hasLine(server->StderrText(), k.logLine)) << server->StderrText();
    // Checked in every case, also in those where the client holds the right password.
    EXPECT_EQ(server->StderrText().find("Secret1!"), std::string::npos) << "passwords stay out of the log";
  }
}

// The STRING_SPLIT function needs compatibility level 130 in SQL Server, so at 120 the door lookup
// must fail. The error is the one for an unknown object, number 208.
TEST(TdsServerCompat, Level120HasNoStringSplit) {
  auto server = startServer(kData + "/aeos.sql", {"--compat", "120"});
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  odbc::Statement st(c);
  st.bindText("Main Entrance");
  EXPECT_EQ(st.executeSql(marvok::doorLookupSQL(), "@p1 nvarchar(max)"), SQL_ERROR);
  EXPECT_NE(st.diagnostics().find("/208: [FreeTDS][SQL Server]Invalid object name 'STRING_SPLIT'."), std::string::npos)
      << st.diagnostics();
}

// A database and a column that do not exist, in SQL Server's words and in
// another T-SQL engine's (--error-wording other).
TEST(TdsServerErrors, MissingDatabaseAndColumnInEitherWording) {
  // One way of wording the errors: the option's value, the text expected for the missing database
  // at login, and the text for the missing column in a query.
  struct Case { const char* wording; const char* login; const char* column; };
  const Case cases[] = {
      {"sqlserver", "/4060: [FreeTDS][SQL Server]Cannot open database \"nosuch\" requested by the login.",
       "/207: [FreeTDS][SQL Server]Invalid column name 'nosuchcol'."},
      {"other", "/911: [FreeTDS][SQL Server]database \"nosuch\" does not exist",
       "/50000: [FreeTDS][SQL Server]column c.nosuchcol does not exist"},
  };
  for (const Case& w : cases) {
    SCOPED_TRACE(w.wording);
    auto server = startServer(kData + "/aeos.sql", {"--error-wording", w.wording});
    ASSERT_TRUE(server);
    std::string cs = odbc::connectionString(server->port());
    // 15 is the length of "Database=aeosdb". If connectionString stopped writing it that way, find
    // would return npos and replace would throw, so the test cannot go on with the wrong database.
    cs.replace(cs.find("Database=aeosdb"), 15, "Database=nosuch");
    odbc::Connection bad;
    const std::string refused = bad.connect(cs);
    EXPECT_NE(refused.find(w.login), std::string::npos) << refused;
    // The general login error has to follow the specific one in either wording, so clients that
    // look for it find it.
    EXPECT_NE(refused.find("Login failed for user 'sa'."), std::string::npos) << refused;

    odbc::Connection c;
    // A second connection with the proper database, as the refused one cannot run the query.
    ASSERT_EQ(connect(&c, *server), "");
    odbc::Statement st(c);
    EXPECT_EQ(st.execDirect("SELECT c.nosuchcol FROM [aeosdb].[dbo].[carrier] c;"), SQL_ERROR);
    EXPECT_NE(st.diagnostics().find(w.column), std::string::npos) << st.diagnostics();
  }
}

// DECLARE of a text built from literals and NCHAR(), as an EXEC argument: the
// form --show-sql prints for the door names.
TEST(TdsServerBatches, DeclaredTextWithNcharIsAnExecArgument) {
  auto server = startServer(kData + "/aeos.sql");
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  odbc::Statement st(c);
  // The names go in as Staff Gate, Old Gate and must come out sorted, with lengths 10 and 8.
  // NCHAR(31) is used twice, once to build the value and once to split it, so both must give the
  // same character.
  ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect(
      "DECLARE @names nvarchar(40) = N'Staff Gate' + NCHAR(31) + N'Old Gate'; "
      "EXEC sp_executesql N'SELECT s.value, LEN(s.value) FROM STRING_SPLIT(@p1, NCHAR(31)) s ORDER BY s.value', "
      "N'@p1 nvarchar(40)', @p1 = @names;")))
      << st.diagnostics();
  Rows rows;
  EXPECT_EQ(st.fetchAll(&rows), SQL_NO_DATA);
  EXPECT_EQ(rows, (Rows{{"Old Gate", "8"}, {"Staff Gate", "10"}}));
  // The variable is not declared in this batch. The error also shows that variables of the batch
  // before do not live on.
  odbc::Statement undeclared(c);
  EXPECT_EQ(undeclared.execDirect("EXEC sp_executesql N'SELECT 1', N'@p1 int', @p1 = @nothing;"), SQL_ERROR);
  EXPECT_NE(undeclared.diagnostics().find("Must declare the scalar variable \"@nothing\"."), std::string::npos)
      << undeclared.diagnostics();
}

// ---- login language, query hints, info messages ----

// The activity statement as it was before it stopped depending on the date
// format: non-target events sorted last by the string '9999-12-31', which a
// datetime reads by the session's DATEFORMAT.
const char* const kActivityWithDateString =
    "WITH TargetDoors AS (\n"
    "    SELECT value AS objectid FROM STRING_SPLIT(@p3, ',')\n"
    "),\n"
    "CarrierTargetActivityDates AS (\n"
    "    SELECT DISTINCT el.carrierid, CAST(el.[timestamp] AS DATE) AS event_date\n"
    "    FROM [aeosdb].[dbo].[eventlog] el\n"
    "    WHERE el.entranceid IN (SELECT objectid FROM TargetDoors)\n"
    "      AND el.[timestamp] >= CAST(@p1 AS datetime2(7))\n"
    "      AND el.[timestamp] < CAST(@p2 AS datetime2(7))\n"
    "),\n"
    "AllDailyEventsRanked AS (\n"
    "    SELECT\n"
    "        el.carrierid,\n"
    "        el.entranceid,\n"
    "        el.[timestamp],\n"
    "        CAST(el.[timestamp] AS DATE) AS event_date,\n"
    "        ROW_NUMBER() OVER (PARTITION BY el.carrierid, CAST(el.[timestamp] AS DATE) ORDER BY el.[timestamp] ASC) AS rnk_global_asc,\n"
    "        ROW_NUMBER() OVER (PARTITION BY el.carrierid, CAST(el.[timestamp] AS DATE) ORDER BY el.[timestamp] DESC) AS rnk_global_desc,\n"
    "        CASE WHEN el.entranceid IN (SELECT objectid FROM TargetDoors) THEN\n"
    "            ROW_NUMBER() OVER (PARTITION BY el.carrierid, CAST(el.[timestamp] AS DATE)\n"
    "                ORDER BY CASE WHEN el.entranceid IN (SELECT objectid FROM TargetDoors) THEN el.[timestamp] ELSE '9999-12-31' END ASC)\n"
    "        ELSE NULL END AS rnk_target_asc,\n"
    "        CASE WHEN el.entranceid IN (SELECT objectid FROM TargetDoors) THEN 1 ELSE 0 END AS is_target_door_event\n"
    "    FROM [aeosdb].[dbo].[eventlog] el\n"
    "    JOIN CarrierTargetActivityDates ctad\n"
    "      ON el.carrierid = ctad.carrierid AND CAST(el.[timestamp] AS DATE) = ctad.event_date\n"
    "    WHERE el.[timestamp] >= CAST(@p1 AS datetime2(7))\n"
    "      AND el.[timestamp] < CAST(@p2 AS datetime2(7))\n"
    "),\n"
    "DailyActivitySummary AS (\n"
    "    SELECT\n"
    "        carrierid,\n"
    "        event_date,\n"
    "        MIN([timestamp]) AS global_first_seen_ts,\n"
    "        MAX([timestamp]) AS global_last_seen_ts,\n"
    "        MIN(CASE WHEN is_target_door_event = 1 THEN [timestamp] ELSE NULL END) AS target_first_seen_ts,\n"
    "        MAX(CASE WHEN rnk_target_asc = 1 THEN entranceid ELSE NULL END) AS first_target_entranceid\n"
    "    FROM AllDailyEventsRanked\n"
    "    GROUP BY carrierid, event_date\n"
    ")\n"
    "SELECT\n"
    "    das.carrierid,\n"
    "    das.event_date,\n"
    "    das.global_first_seen_ts,\n"
    "    das.global_last_seen_ts,\n"
    "    das.target_first_seen_ts,\n"
    "    das.first_target_entranceid,\n"
    "    e.name\n"
    "FROM DailyActivitySummary das\n"
    "LEFT JOIN [aeosdb].[dbo].[entrance] e ON das.first_target_entranceid = e.objectid\n"
    "ORDER BY das.carrierid, das.event_date;";

struct LanguageCase {
  // The login language the case belongs to; the test runs it on the server started with that
  // language and skips it elsewhere.
  const char* language;
  const char* sql;
  const char* want;  // the value, or "error NNN"
};

// A written date meets datetime by the login language's DATEFORMAT: under a
// day-month language yyyy-mm-dd is year-day-month; yyyymmdd, the ISO form
// with T and the date type read the same under every language.
TEST(TdsServerLanguage, WrittenDatesAreReadByTheLoginLanguagesDateFormat) {
  // '2024-03-04' becomes 3 April under a day-month language, since the middle number is then the
  // day. '9999-12-31' would need a month 31, which is out of range, hence error 242.
  const LanguageCase cases[] = {
      {"us_english", "SELECT CAST('2024-03-04' AS datetime)", "2024-03-04 00:00:00.000"},
      {"us_english", "SELECT @@LANGUAGE", "us_english"},
      {"british", "SELECT CAST('2024-03-04' AS datetime)", "2024-04-03 00:00:00.000"},
      {"british", "SELECT CAST('20240304' AS datetime)", "2024-03-04 00:00:00.000"},
      {"british", "SELECT CAST('2024-03-04T08:05:00' AS datetime)", "2024-03-04 08:05:00.000"},
      {"british", "SELECT CAST('2024-03-04' AS date)", "2024-03-04"},
      {"british", "SELECT CAST('9999-12-31' AS datetime)", "error 242"},
      {"british", "SELECT COUNT(*) FROM eventlog WHERE [timestamp] < '2024-05-03'", "6"},  // 5 March, not 3 May
      {"british", "SELECT @@LANGUAGE", "British"},
      {"deutsch", "SELECT CAST('2024-03-04 08:05' AS datetime)", "2024-04-03 08:05:00.000"},
  };
  // The language is forced by a server option, so every language needs a server of its own; the
  // connection is shared by its cases.
  for (const char* language : {"us_english", "british", "deutsch"}) {
    auto server = startServer(kData + "/aeos.sql", {"--force-language", language});
    ASSERT_TRUE(server);
    odbc::Connection c;
    ASSERT_EQ(connect(&c, *server), "");
    for (const auto& k : cases) {
      if (std::string(k.language) != language) continue;
      SCOPED_TRACE(std::string(language) + ": " + k.sql);
      odbc::Statement st(c);
      SQLRETURN rc = st.execDirect(k.sql);
      Rows rows;
      // A conversion error can arise while rows are produced, so the result of the fetch replaces
      // that of the execution.
      if (SQL_SUCCEEDED(rc)) rc = st.fetchAll(&rows);
      // "error " has six characters, so k.want + 6 points at the number: "error 242" is looked up
      // in the diagnostics as "/242: ".
      if (std::string(k.want).rfind("error ", 0) == 0) {
        EXPECT_EQ(rc, SQL_ERROR);
        EXPECT_NE(st.diagnostics().find("/" + std::string(k.want + 6) + ": "), std::string::npos) << st.diagnostics();
      } else {
        EXPECT_EQ(rows, (Rows{{k.want}})) << st.diagnostics();
      }
    }
    EXPECT_TRUE(hasLine(server->StderrText(), "language conn=1: ")) << server->StderrText();
  }
}

// The activity statement with a date string stops with 242 under a
// day-month login language; the statement the program sends runs under
// every language and gives what the old one gave under us_english.
TEST(TdsServerLanguage, TheActivityStatementRunsUnderEveryLoginLanguage) {
  // Runs one statement with the same three parameters on a fresh connection and returns the
  // diagnostics if it failed. Each call opens its own connection, so the first on a server is
  // conn=1 and the second conn=2.
  auto run = [](const ServerProcess& server, const std::string& sql, Rows* rows) {
    odbc::Connection c;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_EQ(connect(&c, server), "");
    odbc::Statement st(c);
    st.bindOffset(offsetTime(2024, 3, 4, 0, 0, 1));
    st.bindOffset(offsetTime(2024, 3, 6, 0, 0, 1));
    st.bindText("10,11,14");
    SQLRETURN rc = st.executeSql(sql, "@p1 datetimeoffset(7), @p2 datetimeoffset(7), @p3 nvarchar(max)");
    if (SQL_SUCCEEDED(rc)) rc = st.fetchAll(rows);
    return rc == SQL_ERROR ? st.diagnostics() : std::string();
  };
  Rows before;
  {
    auto server = startServer(kData + "/aeos.sql", {"--force-language", "us_english"});
    ASSERT_TRUE(server);
    ASSERT_EQ(run(*server, kActivityWithDateString, &before), "");
    // The baseline must hold its three rows; otherwise the comparisons below could agree on an
    // empty result.
    ASSERT_EQ(before.size(), 3u);
  }
  for (const char* language : {"british", "deutsch", "us_english"}) {
    SCOPED_TRACE(language);
    auto server = startServer(kData + "/aeos.sql", {"--force-language", language});
    ASSERT_TRUE(server);
    Rows old, now;
    const std::string oldError = run(*server, kActivityWithDateString, &old);
    // The older statement must keep working under us_english and must fail under the other two.
    // This proves that the language option really takes effect before the new statement is judged.
    if (std::string(language) == "us_english") {
      EXPECT_EQ(oldError, "");
    } else {
      EXPECT_NE(oldError.find("/242: [FreeTDS][SQL Server]The conversion of a varchar data type to a datetime data "
                              "type resulted in an out-of-range value."),
                std::string::npos)
          << oldError;
    }
    // No optional columns are selected, so the statement returns the same seven columns as the
    // older one and the rows can be compared directly.
    EXPECT_EQ(run(*server, marvok::activitySQL(marvok::entranceSelect({})), &now), "");
    EXPECT_EQ(now, before);
    // conn=2 is the second call of run on this server, the one with the program's own statement.
    EXPECT_TRUE(hasLine(server->StderrText(), "hint conn=2: OPTION (RECOMPILE) accepted")) << server->StderrText();
  }
}

TEST(TdsServerHints, QueryHintsAreAcceptedAndUnknownOnesRefused) {
  auto server = startServer(kData + "/aeos.sql");
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  // A statement and the diagnostic it should cause. The valid hints must leave the count of five
  // doors unchanged, and an unknown hint is reported as a syntax error that names it.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT COUNT(*) FROM entrance OPTION (RECOMPILE)", ""},
      {"SELECT COUNT(*) FROM entrance OPTION (MAXDOP 1, RECOMPILE)", ""},
      {"SELECT COUNT(*) FROM entrance OPTION (FASTEST)", "/102: [FreeTDS][SQL Server]Incorrect syntax near 'FASTEST'."},
  };
  for (const auto& [sql, diagnostic] : cases) {
    SCOPED_TRACE(sql);
    odbc::Statement st(c);
    SQLRETURN rc = st.execDirect(sql);
    Rows rows;
    // Fetching is tried only after a successful execution, so rc ends as the error of whichever
    // step failed.
    if (SQL_SUCCEEDED(rc)) rc = st.fetchAll(&rows);
    if (*diagnostic) {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_NE(st.diagnostics().find(diagnostic), std::string::npos) << st.diagnostics();
    } else {
      EXPECT_EQ(rows, (Rows{{"5"}})) << st.diagnostics();
    }
  }
}

// Message 8153 goes out as SQL Server sends it with ANSI_WARNINGS on: an
// informational message (class 10) before the first row and between rows;
// the client gets every row and SQLSTATE 01003.
TEST(TdsServerInfo, NullEliminatedWarningBeforeAndBetweenRows) {
  // The numbers count the rows already sent: 0 puts the warning before row 1 and 3 puts it before
  // row 4, as the log lines at the end confirm.
  auto server = startServer(kData + "/aeos.sql", {"--null-warning-at", "0,3"});
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  odbc::Statement st(c);
  SQLRETURN rc = st.execDirect("SELECT objectid FROM eventlog ORDER BY objectid");
  // The warning ahead of the first row turns the plain success into SQL_SUCCESS_WITH_INFO. It must
  // not be mistaken for an error.
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO) << st.diagnostics();
  EXPECT_NE(st.diagnostics().find("01003/8153: "), std::string::npos) << st.diagnostics();
  Rows rows;
  // The second warning lies between two rows. The fetch has to run past it to the end and deliver
  // all eight.
  EXPECT_EQ(st.fetchAll(&rows), SQL_NO_DATA) << st.diagnostics();
  EXPECT_EQ(rows.size(), 8u);
  const std::string log = server->StderrText();
  EXPECT_TRUE(hasLine(log, "warning conn=1 8153 before row 1")) << log;
  EXPECT_TRUE(hasLine(log, "warning conn=1 8153 before row 4")) << log;
}

struct ErrorCase {
  // The faulty statement; diagnostic holds the error number and the beginning of the message
  // expected for it.
  const char* sql;
  const char* diagnostic;
};

// All the faulty statements run over one connection, followed by a good one, so an error must end
// just its statement and leave the connection usable.
TEST(TdsServerErrors, BadStatementsGetSqlServerErrorsAndTheServerGoesOn) {
  auto server = startServer(kData + "/aeos.sql");
  ASSERT_TRUE(server);
  odbc::Connection c;
  ASSERT_EQ(connect(&c, *server), "");
  const ErrorCase cases[] = {
      {"SELECT nosuch FROM entrance", "/207: [FreeTDS][SQL Server]Invalid column name 'nosuch'."},
      {"SELECT * FROM [aeosdb].[dbo].[nosuch]", "/208: [FreeTDS][SQL Server]Invalid object name 'nosuch'."},
      {"SELECT * FROM otherdb.dbo.entrance", "/208: [FreeTDS][SQL Server]Invalid object name 'otherdb.dbo.entrance'."},
      {"SELECT name FROM entrance WHERE", "/102: [FreeTDS][SQL Server]Incorrect syntax near"},
      {"SELECT CAST(name AS int) FROM entrance", "/245: [FreeTDS][SQL Server]Conversion failed when converting"},
      {"SELECT @nope", "/137: [FreeTDS][SQL Server]Must declare the scalar variable \"@nope\"."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.sql);
    odbc::Statement st(c);
    SQLRETURN rc = st.execDirect(k.sql);
    Rows rows;
    // The failed CAST of a name to int depends on the rows, so its error may come with the fetch
    // and not with the execution.
    if (SQL_SUCCEEDED(rc)) rc = st.fetchAll(&rows);
    EXPECT_EQ(rc, SQL_ERROR);
    EXPECT_NE(st.diagnostics().find(k.diagnostic), std::string::npos) << st.diagnostics();
  }
  odbc::Statement st(c);
  ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect("SELECT COUNT(*) FROM entrance"))) << st.diagnostics();
  Rows rows;
  st.fetchAll(&rows);
  EXPECT_EQ(rows, (Rows{{"5"}}));
}

// ---- TLS ----

// Throw-away certificates in `dir`/certs; "" or why they could not be made.
std::string makeCerts(const TempDir& dir) {
  // Runs the certificate script with the target folder as its argument. A status other than 0
  // hands the script's error output back for the caller's ASSERT to show.
  auto r = marvok::testing::runProcess({"/bin/sh", TDS_SERVER_CERT_SCRIPT, dir.file("certs")}, ProcessOptions{});
  return r.exitCode == 0 ? "" : r.err;
}

struct TlsCase {
  const char* extra;  // appended to the connection string
  // What follows the connection number in the server's prelogin line: the client's wish and the
  // server's answer. encryption is likewise the tail of the later line that tells what is in
  // force.
  const char* prelogin;
  const char* encryption;
};

// Connects with encryption off, unset and required to one server that has a certificate, and puts
// the same work through each session: a large result, a cancelled statement and a small query. The
// log then shows which parts were encrypted.
TEST(TdsServerTls, EachClientChoiceGetsSqlServersAnswerAndTheSessionWorksThroughIt) {
  TempDir dir;
  ASSERT_EQ(makeCerts(dir), "");
  auto server = startServer(kData + "/aeos.sql", {"--tls-cert", dir.file("certs/server.pem"), "--tls-key",
                                                  dir.file("certs/server.key"), "--delay", "SLOW_MARKER=30000"});
  ASSERT_TRUE(server);
  const TlsCase cases[] = {
      {";Encryption=off", "client encryption=not supported, answered: not supported",
       "login in the clear, session in the clear"},
      {"", "client encryption=off, answered: off (TLS for the login)", "login encrypted, session in the clear"},
      {";Encryption=require", "client encryption=on, answered: on (TLS for the session)",
       "login encrypted, session encrypted"},
  };
  int conn = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.extra);
    // The server numbers its connections from 1, and each case opens exactly one, so this id picks
    // the lines of the case out of the shared log.
    const std::string id = " conn=" + std::to_string(++conn);
    odbc::Connection c;
    ASSERT_EQ(c.connect(odbc::connectionString(server->port()) + k.extra), "");
    // A result of many packets, and so of many TLS records.
    {
      odbc::Statement st(c);
      // A cross join of the five doors with themselves four times over gives 5 * 5 * 5 * 5 = 625
      // rows.
      ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect("SELECT a.name, b.name, c.name, d.name FROM entrance a, entrance b, "
                                              "entrance c, entrance d")))
          << st.diagnostics();
      Rows rows;
      st.fetchAll(&rows);
      EXPECT_EQ(rows.size(), 625u);
    }
    // A cancel reaches the server during a delay, and the session goes on.
    {
      odbc::Statement st(c);
      // The timeout makes the driver send an attention while the server waits. In the encrypted
      // session that message has to be decrypted during the delay to be noticed.
      SQLSetStmtAttr(st.handle(), SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0);
      EXPECT_FALSE(SQL_SUCCEEDED(st.execDirect("SELECT 1 AS one /* SLOW_MARKER */")));
      EXPECT_NE(st.diagnostics().find("HYT00"), std::string::npos) << st.diagnostics();
    }
    odbc::Statement st(c);
    ASSERT_TRUE(SQL_SUCCEEDED(st.execDirect("SELECT COUNT(*) AS n FROM entrance"))) << st.diagnostics();
    Rows rows;
    st.fetchAll(&rows);
    EXPECT_EQ(rows, (Rows{{"5"}}));
    const std::string log = server->StderrText();
    EXPECT_TRUE(hasLine(log, "prelogin" + id + " " + k.prelogin)) << log;
    EXPECT_TRUE(hasLine(log, "encryption" + id + ": " + k.encryption)) << log;
    EXPECT_TRUE(hasLine(log, "attention" + id + " during delay")) << log;
  }
}

// A bare TCP client, for what FreeTDS never does.
class RawClient {
 public:
  // Opens a connection to the loopback address. Failure is not reported here; callers must ask
  // connected() before they send.
  explicit RawClient(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() {
    // The descriptor is closed even if connecting failed; it is negative only when no socket was
    // made.
    if (fd_ >= 0) close(fd_);
  }
  bool connected() const { return connected_; }
  // One whole message in one packet.
  bool send(uint8_t type, const std::string& payload) {
    // The eight-byte packet header: type, status 1 for the last packet of a message, length with
    // the high byte first, two bytes of session id, packet number 1 and a window byte of 0. The
    // length includes the header, so 18 bytes of payload give 26.
    std::string packet = {static_cast<char>(type), 1, static_cast<char>((payload.size() + 8) >> 8),
                          static_cast<char>((payload.size() + 8) & 0xFF), 0, 0, 1, 0};
    packet += payload;
    // A partial send counts as a failure. MSG_NOSIGNAL turns a connection closed by the server
    // into an error return instead of a SIGPIPE that would end the test program.
    return ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
  }
  // What arrives until a whole packet is in (wholePacket) or the server
  // closes the connection (*closed), or 20 seconds pass.
  std::string read(bool wholePacket, bool* closed) {
    std::string in;
    *closed = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto packetIn = [&] {
      // The length stands in bytes 2 and 3 of the header, so at least the eight header bytes must
      // be there before it is read. The casts to unsigned keep a byte above 127 from becoming
      // negative.
      return in.size() >= 8 &&
             in.size() >= ((static_cast<size_t>(static_cast<uint8_t>(in[2])) << 8) | static_cast<uint8_t>(in[3]));
    };
    // With wholePacket false the packet test is skipped, so the loop runs until the server closes
    // or the time is up.
    while (!(wholePacket && packetIn()) && std::chrono::steady_clock::now() < end) {
      pollfd p = {fd_, POLLIN, 0};
      // A wait of 50 ms at most, so that the deadline is looked at regularly while nothing
      // arrives.
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      // Zero means the server closed in an orderly way and a negative value means an error such as
      // a reset; both count as closed.
      if (n <= 0) {
        *closed = true;
        break;
      }
      in.append(buf, static_cast<size_t>(n));
    }
    return in;
  }

 private:
  int fd_;
  bool connected_ = false;
};

// The ENCRYPTION byte of a PRELOGIN answer packet, or -1.
int answeredEncryption(const std::string& packet) {
  // Too short for the packet header, so there is no payload to look at.
  if (packet.size() < 8) return -1;
  const std::string payload = packet.substr(8);
  // The payload starts with entries of five bytes: a token, a two-byte offset and a two-byte
  // length. 0xFF ends the list, and the bound on at stops a list that lacks this mark.
  for (size_t at = 0; at + 5 <= payload.size() && static_cast<uint8_t>(payload[at]) != 0xFF; at += 5) {
    size_t offset = (static_cast<uint8_t>(payload[at + 1]) << 8) | static_cast<uint8_t>(payload[at + 2]);
    // Token 1 is ENCRYPTION. Its offset counts from the start of the payload, not of the packet:
    // in the request the test sends, the entry 1, 0, 17, 0, 1 points at byte 17, the last of the
    // 18.
    if (payload[at] == 1 && offset < payload.size()) return static_cast<uint8_t>(payload[offset]);
  }
  return -1;
}

// Whether TLS was agreed for the whole session or only for the login, a
// LOGIN7 must not arrive in the clear.
TEST(TdsServerTls, AClientThatAgreesToEncryptButLogsInInTheClearIsClosedUnread) {
  // Plays a client that negotiates encryption and then sends its login unencrypted. The server
  // must answer the prelogin and then close without a reply or a look at the login, both when TLS
  // was agreed for the session and when it was agreed for the login alone.
  TempDir dir;
  ASSERT_EQ(makeCerts(dir), "");
  struct Case {
    std::vector<std::string> options;
    int answer;  // the ENCRYPTION byte of the server's PRELOGIN
    const char* prelogin;
  };
  const Case cases[] = {
      {{"--force-encryption"}, 3, "prelogin conn=1 client encryption=off, answered: required (TLS for the session)"},
      {{}, 0, "prelogin conn=1 client encryption=off, answered: off (TLS for the login)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prelogin);
    std::vector<std::string> options = {"--tls-cert", dir.file("certs/server.pem"), "--tls-key",
                                        dir.file("certs/server.key")};
    options.insert(options.end(), c.options.begin(), c.options.end());
    auto server = startServer(kData + "/aeos.sql", options);
    ASSERT_TRUE(server);
    RawClient client(server->port());
    ASSERT_TRUE(client.connected());
    // VERSION and ENCRYPTION (ENCRYPT_OFF), their data after the 11-byte option list.
    const std::string prelogin = {0, 0, 11, 0, 6, 1, 0, 17, 0, 1, static_cast<char>(0xFF), 11, 0, 0, 0, 0, 0, 0};
    // Type 18 is PRELOGIN.
    ASSERT_TRUE(client.send(18, prelogin));
    bool closed = false;
    // Waits for one whole packet, since the connection is expected to stay open after the answer.
    const std::string answer = client.read(true, &closed);
    EXPECT_FALSE(closed);
    EXPECT_EQ(answeredEncryption(answer), c.answer);
    // The body is filler and no valid login. The log line expected below gives the missing
    // encryption as the reason for closing, not a malformed login.
    ASSERT_TRUE(client.send(16, std::string(94, 'x')));  // a LOGIN7 in the clear
    // Waits for the close; a reply of any kind would show up in the returned bytes.
    EXPECT_EQ(client.read(false, &closed), "");
    EXPECT_TRUE(closed);
    const std::string log = server->StderrText();
    EXPECT_TRUE(hasLine(log, c.prelogin)) << log;
    EXPECT_TRUE(hasLine(log, "login conn=1: LOGIN7 in the clear although encryption was negotiated; closing")) << log;
    // A line with the user's name would mean that the login record had been read.
    EXPECT_FALSE(hasLine(log, "login conn=1 user=")) << log;
  }
}

struct BadTlsOptionCase {
  std::vector<std::string> args;  // CERTS/ is the certificate folder
  const char* message;
};

// Options that contradict each other or name unusable files must stop the server at start with
// status 2, a message that names the option, and nothing on standard output.
TEST(TdsServerTls, BadTlsOptionsAreRefusedAtStart) {
  TempDir dir;
  ASSERT_EQ(makeCerts(dir), "");
  const BadTlsOptionCase cases[] = {
      {{"--force-encryption"}, "--force-encryption needs --tls-cert and --tls-key"},
      {{"--tls-cert", "CERTS/server.pem"}, "--tls-cert and --tls-key go together"},
      {{"--tls-cert", "CERTS/nosuch.pem", "--tls-key", "CERTS/server.key"},
       "--tls-cert CERTS/nosuch.pem: No such file or directory"},
      {{"--tls-cert", "CERTS/server.pem", "--tls-key", "CERTS/other.key"},
       "--tls-key CERTS/other.key: key values mismatch"},
  };
  auto expand = [&](std::string s) {
    // Replaces the placeholder until none is left. This ends because the inserted path has
    // "certs/" in small letters; a temporary folder whose own path contained CERTS/ would keep the
    // loop running.
    for (size_t at; (at = s.find("CERTS/")) != std::string::npos;) s.replace(at, 6, dir.file("certs/"));
    return s;
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    std::vector<std::string> argv = {TDS_SERVER, "--data", kData + "/aeos.sql"};
    for (const auto& a : k.args) argv.push_back(expand(a));
    auto r = marvok::testing::runProcess(argv, ProcessOptions{});
    EXPECT_EQ(r.exitCode, 2);
    // The expected message goes through expand as well, because the server prints the real path.
    EXPECT_NE(r.err.find(expand(k.message)), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// ---- data file ----

struct BadFileCase {
  const char* what;
  const char* text;
  int line;
  const char* reason;
};

// Each text holds one mistake. The server must refuse to start, exit with status 2 and write a
// message that begins with file and line in the form path:line:, which editors can follow.
TEST(TdsServerDataFile, ProblemsAreReportedWithFileAndLine) {
  const BadFileCase cases[] = {
      {"unknown type", "CREATE TABLE t (a integerish);", 1, "unknown or invalid type 'integerish' for column a"},
      {"value of the wrong type", "CREATE TABLE t (a int NOT NULL);\nINSERT INTO t VALUES ('x');", 2,
       "Conversion failed when converting the varchar value 'x' to data type int."},
      {"impossible date", "CREATE TABLE t (d datetime);\n\nINSERT INTO t VALUES\n ('2024-02-30');", 4,
       "Conversion failed when converting date and/or time from character string."},
      {"NULL in a NOT NULL column", "CREATE TABLE t (a int NOT NULL);\nINSERT INTO t VALUES (NULL);", 2, "is NOT NULL"},
      {"missing semicolon", "CREATE TABLE t (a int)\nINSERT INTO t VALUES (1);", 2, "expected ';'"},
      {"table not created", "INSERT INTO nope VALUES (1);", 1, "unknown table nope"},
      {"other database", "CREATE TABLE master.dbo.t (a int);", 1, "tables live in database aeosdb"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir dir;
    dir.write("bad.sql", k.text);
    auto r = marvok::testing::runProcess({TDS_SERVER, "--data", dir.file("bad.sql")}, ProcessOptions{});
    EXPECT_EQ(r.exitCode, 2);
    std::string prefix = dir.file("bad.sql") + ":" + std::to_string(k.line) + ": ";
    // rfind with position 0 tests just the start of the output, so nothing may come before the
    // file name.
    EXPECT_EQ(r.err.rfind(prefix, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(k.reason), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// ---- clients without parameter binding ----

TEST(TdsServerClients, IsqlAndTsqlRunParameterisedStatementsThroughExecSpExecuteSql) {
  // The two command-line clients are optional tools, so the test is skipped where either is
  // missing.
  if (system("command -v isql >/dev/null && command -v tsql >/dev/null") != 0) GTEST_SKIP() << "isql/tsql not installed";
  auto server = startServer(kData + "/aeos.sql");
  ASSERT_TRUE(server);
  TempDir dir;
  // Prepares a statement for use inside N'...': each quote is doubled, and line breaks become
  // spaces because isql takes every input line as a statement of its own.
  auto quoted = [](std::string s) {
    std::string out;
    for (char ch : s) {
      if (ch == '\n') ch = ' ';
      out += ch;
      if (ch == '\'') out += '\'';
    }
    return out;
  };
  // The door names joined by NCHAR(31), built in a variable as --show-sql prints them.
  std::string door = "DECLARE @doornames nvarchar(max) = N'Main Entrance' + NCHAR(31) + N'Staff Gate'; "
                     "EXEC sp_executesql N'" + quoted(marvok::doorLookupSQL()) +
                     "', N'@p1 nvarchar(max)', @p1 = @doornames";
  std::string activity = "EXEC sp_executesql N'" + quoted(marvok::activitySQL(marvok::entranceSelect({}))) +
                         "', N'@p1 datetimeoffset(7), @p2 datetimeoffset(7), @p3 nvarchar(max)', "
                         "@p1 = N'2024-03-04 00:00:00 +01:00', @p2 = N'2024-03-06 00:00:00 +01:00', @p3 = N'10,11'";
  std::string carrier = "EXEC sp_executesql N'" + quoted(marvok::carrierSQL("c.[objectid], c.[lastname]")) +
                        "', N'@p1 nvarchar(max)', @p1 = N'100,102'";
  // The same three statements in the form each client wants: one per line for isql, and separated
  // by lines with "go" for tsql.
  dir.write("isql.sql", door + "\n" + activity + "\n" + carrier + "\n");
  dir.write("tsql.sql", door + "\ngo\n" + activity + "\ngo\n" + carrier + "\ngo\n");
  std::string port = std::to_string(server->port());
  // Run through a shell because the client reads its statements from redirected standard input.
  auto isql = marvok::testing::runProcess(
      {"/bin/sh", "-c", "isql -b -k 'Driver=FreeTDS;Server=127.0.0.1;Port=" + port +
                            ";Database=aeosdb;UID=sa;PWD=Secret1!;TDS_Version=7.4' < " + dir.file("isql.sql")},
      ProcessOptions{});
  EXPECT_EQ(isql.exitCode, 0) << isql.out << isql.err;
  auto tsql = marvok::testing::runProcess(
      {"/bin/sh", "-c", "tsql -H 127.0.0.1 -p " + port + " -U sa -P 'Secret1!' -D aeosdb < " + dir.file("tsql.sql")},
      ProcessOptions{"", {"TDSVER=7.4"}, ""});
  EXPECT_EQ(tsql.exitCode, 0) << tsql.out << tsql.err;
  // The names come from the door lookup and the carrier details, so both kinds of result must have
  // arrived in both clients. "Invalid" would be the start of an error such as an unknown object or
  // column name.
  for (const auto* out : {&isql.out, &tsql.out}) {
    EXPECT_NE(out->find("Staff Gate"), std::string::npos) << *out;
    EXPECT_NE(out->find("Jansen"), std::string::npos) << *out;
    EXPECT_NE(out->find("Bakker"), std::string::npos) << *out;
    EXPECT_EQ(out->find("Invalid"), std::string::npos) << *out;
  }
  // Both clients' activity rows: carrier 100 first seen 07:10, 102 on 5 March only.
  EXPECT_NE(isql.out.find("2024-03-04 07:10:00.000"), std::string::npos) << isql.out;
  // tsql prints a datetime in its own format, so the instant checked for isql is looked up here in
  // another spelling.
  EXPECT_NE(tsql.out.find("Mar  4 2024 07:10AM"), std::string::npos) << tsql.out;
  std::string log = server->StderrText();
  // The dates are passed as strings in the EXEC text, and the log shows them just as written, with
  // a space and not the T that the ODBC driver sends for a bound parameter.
  EXPECT_NE(log.find("@p1 nvarchar(max) = '2024-03-04 00:00:00 +01:00'"), std::string::npos) << log;
  EXPECT_NE(log.find("@p1 nvarchar(max) = 'Main Entrance\x1FStaff Gate'"), std::string::npos) << log;
}

}  // namespace
}  // namespace tdsserver
