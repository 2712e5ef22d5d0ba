// What SQLite needs to run T-SQL with SQL Server's meaning: the MSSQL
// collation (case-insensitive, trailing spaces ignored, date-times compared
// as instants by SQL Server's mixed-type rule), the tds_* functions the
// translator calls (CAST/CONVERT, LEN, date functions) and STRING_SPLIT as
// the table-valued function string_split(input, separator) with column value.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "value.h"

namespace tdsserver {

// `name` as a double-quoted SQLite identifier ("a""b" for a"b).
std::string quoteSqliteIdent(const std::string& name);

// Registers everything on `db`; returns an SQLite result code.
// `sessionDateFormat` is the DATEFORMAT of the request being run; it must
// outlive `db`.
// `caseSensitive` selects the collation's letter case rule; both must
// outlive `db`.
int registerExtensions(sqlite3* db, const DateFormat* sessionDateFormat, const bool* caseSensitive);

// NCHAR(n): the UTF-8 text of UTF-16 code unit n; nullopt (SQL NULL) outside
// 0..65535 and for a lone surrogate, which UTF-8 cannot hold.
std::optional<std::string> ncharText(int64_t n);

// The MSSQL collation's comparison (exposed for tests of the rule itself):
// SQL_Latin1_General_CP1_CI_AS on nvarchar data, case-insensitive for the
// Latin, Greek and Cyrillic letters (É = é, Ä = ä), accents significant
// (e ≠ é), trailing spaces ignored.
// With `caseSensitive` (a _CS_ collation) letters of other case differ.
int compareMssql(std::string_view a, std::string_view b, bool caseSensitive = false);
// The lower-case letter of `c` where the collation folds case; else `c`.
uint32_t foldCase(uint32_t c);
// The code point of UTF-8 text `s` at *at (a stray byte stands for itself);
// advances *at. REQUIRES: *at < s.size().
uint32_t nextCodePoint(std::string_view s, size_t* at);

Value fromSqlite(sqlite3_value* v);
Value columnValue(sqlite3_stmt* stmt, int col);
// Binds v to parameter i (1-based).
int bindValue(sqlite3_stmt* stmt, int i, const Value& v);

// Errors raised by the tds_* functions carry their SQL Server number as
// "MSG <number>: <text>" in SQLite's error text.
std::string sqliteErrorText(const SqlError& e);

}  // namespace tdsserver
