// What SQLite needs to run T-SQL with SQL Server's meaning: the MSSQL
// collation (case-insensitive, trailing spaces ignored, date-times compared
// as instants by SQL Server's mixed-type rule), the tds_* functions the
// translator calls (CAST/CONVERT, LEN, date functions) and STRING_SPLIT as
// the table-valued function string_split(input, separator) with column value.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "value.h"

namespace tdsserver {

// `name` as a double-quoted SQLite identifier ("a""b" for a"b).
std::string quoteSqliteIdent(const std::string& name);

// Registers everything on `db`; returns an SQLite result code.
int registerExtensions(sqlite3* db);

// The MSSQL collation's comparison (exposed for tests of the rule itself).
int compareMssql(std::string_view a, std::string_view b);

Value fromSqlite(sqlite3_value* v);
Value columnValue(sqlite3_stmt* stmt, int col);
// Binds v to parameter i (1-based).
int bindValue(sqlite3_stmt* stmt, int i, const Value& v);

// Errors raised by the tds_* functions carry their SQL Server number as
// "MSG <number>: <text>" in SQLite's error text.
std::string sqliteErrorText(const SqlError& e);

}  // namespace tdsserver
