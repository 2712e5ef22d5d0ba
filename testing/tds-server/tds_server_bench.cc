// Benchmark: how many result rows per second tds-test-server streams to a
// FreeTDS ODBC client (bound columns, SQLFetch). Prints the figures; it
// asserts nothing. Usage: tds-server-bench [rows-per-side, default 1000]
// (the query is a cross join, so rows-per-side squared rows are sent).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "odbc_client.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

// Writes one table of `side` rows as SQL text, starts the server on it, and cross joins the table
// with itself, so a small data file gives a large result: 1000 rows become 1,000,000. The clock
// starts just before the query and stops after the last fetch, so execution and transfer count but
// loading and connecting do not. A failed start, connect or query ends with status 1, and so does
// a fetch that ends early.
int main(int argc, char** argv) {
  using namespace tdsserver;
  int side = argc > 1 ? std::atoi(argv[1]) : 1000;
  marvok::testing::TempDir dir;
  std::string data = "CREATE TABLE nums (id bigint NOT NULL, name nvarchar(50) NULL, ts datetime NOT NULL);\n";
  // Each INSERT holds at most 500 rows; side 1200 gives batches of 500, 500 and 200.
  for (int i = 0; i < side; i += 500) {
    data += "INSERT INTO nums VALUES\n";
    for (int j = i; j < std::min(side, i + 500); ++j) {
      char row[160];
      // The first row of a batch takes no comma. The remainders keep the date valid: day 1 to 28,
      // hour 0 to 23, minute 0 to 59.
      std::snprintf(row, sizeof row, "%s (%d, N'carrier name %d', '2024-03-%02d %02d:%02d:00')\n", j == i ? "" : ",", j, j,
                    1 + j % 28, j % 24, j % 60);
      data += row;
    }
    data += ";\n";
  }
  dir.write("bench.sql", data);
  marvok::testing::ServerProcess server;
  std::string error;
  if (!server.Start({TDS_SERVER, "--data", dir.file("bench.sql")}, marvok::testing::ProcessOptions{}, &error)) {
    std::fprintf(stderr, "server did not start: %s\n", error.c_str());
    return 1;
  }
  odbc::Connection conn;
  std::string err = conn.connect(odbc::connectionString(server.port()));
  if (!err.empty()) {
    std::fprintf(stderr, "connect: %s\n", err.c_str());
    return 1;
  }
  odbc::Statement st(conn);
  auto start = std::chrono::steady_clock::now();
  if (!SQL_SUCCEEDED(st.execDirect("SELECT a.id, a.name, b.ts FROM nums a CROSS JOIN nums b"))) {
    std::fprintf(stderr, "query: %s\n", st.diagnostics().c_str());
    return 1;
  }
  SQLBIGINT id = 0;
  SQLWCHAR name[64];
  SQL_TIMESTAMP_STRUCT ts;
  SQLLEN idLen, nameLen, tsLen;
  // SQLFetch writes through these pointers, so the buffers must outlive the fetch loop.
  SQLBindCol(st.handle(), 1, SQL_C_SBIGINT, &id, 0, &idLen);
  SQLBindCol(st.handle(), 2, SQL_C_WCHAR, name, sizeof name, &nameLen);
  SQLBindCol(st.handle(), 3, SQL_C_TYPE_TIMESTAMP, &ts, 0, &tsLen);
  long long rows = 0;
  SQLRETURN rc;
  while (SQL_SUCCEEDED(rc = SQLFetch(st.handle()))) ++rows;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (rc != SQL_NO_DATA) std::fprintf(stderr, "fetch ended early: %s\n", st.diagnostics().c_str());
  std::printf("rows: %lld\nseconds: %.3f\nrows/second: %.0f (3 columns: bigint, nvarchar(50), datetime)\n", rows, seconds,
              rows / seconds);
  return rc == SQL_NO_DATA ? 0 : 1;
}
