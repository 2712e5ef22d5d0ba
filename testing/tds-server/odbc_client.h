// A minimal ODBC client over the real driver manager and FreeTDS driver,
// for the test server's tests and benchmark: connect, bind parameters the
// way the report program does (sp_executesql through {CALL ...}), describe
// result columns and fetch rows as text.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <deque>
#include <string>
#include <vector>

namespace tdsserver::odbc {

// SQL Server specific codes (Microsoft's odbcss.h is not installed on Debian).
inline constexpr SQLSMALLINT kSqlXml = -152;              // SQL_SS_XML
inline constexpr SQLSMALLINT kSqlTime2 = -154;            // SQL_SS_TIME2
inline constexpr SQLSMALLINT kSqlTimestampOffset = -155;  // SQL_SS_TIMESTAMPOFFSET

struct TimestampOffset {  // SQL_SS_TIMESTAMPOFFSET_STRUCT
  SQLSMALLINT year;
  SQLUSMALLINT month, day, hour, minute, second;
  SQLUINTEGER fraction;  // nanoseconds
  SQLSMALLINT timezone_hour, timezone_minute;
};

std::string connectionString(int port, const std::string& user = "sa", const std::string& password = "Secret1!");

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Empty on success, else the driver's diagnostics.
  std::string connect(const std::string& connStr);
  SQLHDBC handle() const { return dbc_; }

 private:
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
};

struct ColumnInfo {
  std::string name;
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
};

class Statement {
 public:
  explicit Statement(Connection& c);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  SQLHSTMT handle() const { return stmt_; }

  // Input parameters, bound in call order (buffers live as long as the statement).
  void bindText(const std::string& utf8, SQLSMALLINT sqlType = SQL_WVARCHAR);
  // A datetimeoffset value as the report program sends it: text such as
  // "2024-03-05T00:00:00.0000000+01:00" for a datetimeoffset(7) declaration.
  // (FreeTDS 1.3 refuses SQL_C_SS_TIMESTAMPOFFSET input with "Invalid conversion".)
  void bindOffset(const TimestampOffset& v);
  void bindNull();

  SQLRETURN execDirect(const std::string& sql);
  // {CALL sp_executesql(?, ?, ...)} with the statement, the declarations and
  // the values bound before this call.
  SQLRETURN executeSql(const std::string& sql, const std::string& declarations);

  std::vector<ColumnInfo> columns();
  // Fetches the remaining rows of the current result as text ("NULL" for NULL);
  // returns the status of the fetch that ended the loop.
  SQLRETURN fetchAll(std::vector<std::vector<std::string>>* rows);
  std::string diagnostics() const;  // "STATE/native: message" lines

 private:
  SQLHSTMT stmt_ = SQL_NULL_HSTMT;
  std::deque<std::vector<SQLWCHAR>> texts_;
  std::deque<SQLLEN> lengths_;
  SQLUSMALLINT next_ = 1;
  struct Pending {
    int kind;  // 0 text, 2 null
    std::string text;
    SQLSMALLINT sqlType;
  };
  std::vector<Pending> pending_;
  void bindPending(const Pending& p);
};

std::string diagnostics(SQLSMALLINT handleType, SQLHANDLE h);

}  // namespace tdsserver::odbc
