// A small RAII layer over standard ODBC: a connection that is opened without
// contacting the server and connects at its first query, and a cursor over
// the rows of one parameterised query. Every handle is freed by its owner's
// destructor; errors come back as values with the driver's diagnostics
// ("SQLSTATE [native] message"), never with the connection string.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "db/sql_param.h"
#include "base/status.h"
#include "base/timepoint.h"

namespace marvok::odbc {

// Owns one ODBC handle of the given type.
class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE h) : type_(type), h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : type_(o.type_), h_(o.h_) { o.h_ = SQL_NULL_HANDLE; }
  Handle& operator=(Handle&& o) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  SQLHANDLE get() const { return h_; }
  SQLSMALLINT type() const { return type_; }
  void reset();

 private:
  SQLSMALLINT type_ = 0;
  SQLHANDLE h_ = SQL_NULL_HANDLE;
};

// "SQLSTATE [native] message" of each diagnostic record of `h`, joined by
// "; ", or `fallback` when the driver left none.
std::string diagnostics(const Handle& h, const std::string& fallback);

// What the driver tells about one result column.
struct Column {
  std::string name;
  SQLSMALLINT sqlType = 0;
  SQLULEN size = 0;
  SQLSMALLINT scale = 0;
  bool nullable = true;  // "unknown" counts as nullable
  std::string typeName;  // the server's name, e.g. "money", when the driver says
};

// The wall clock a driver's timestamp structure holds.
LocalDateTime wallClockOf(const SQL_TIMESTAMP_STRUCT& ts);

class Cursor;

class Connection {
 public:
  // Allocates the environment and connection handles. Neither checks the
  // connection string nor contacts the server.
  static Result<std::unique_ptr<Connection>> Open(const std::string& connectionString);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs `sql` as one request `EXEC sp_executesql sql, N'@p1 ..., ...', v1, ...`
  // and opens a cursor on its first result set. Connects first if needed.
  // `deadline` bounds the connect and login and the query; `rowsDeadline`,
  // if given, the reading of the rows. When one passes the request is
  // cancelled at the server.
  // REQUIRES: no other cursor of this connection is open.
  Result<std::unique_ptr<Cursor>> Query(const std::string& sql, const std::vector<SqlParam>& params,
                                        const Deadline& deadline, std::optional<Deadline> rowsDeadline);

  // `text` with the connection string and password taken out.
  std::string Redact(std::string text) const;

 private:
  Connection(std::string cs, Handle env, Handle dbc);
  Status Connect(const Deadline& deadline);

  std::string connectionString_;
  Handle env_;
  Handle dbc_;
  bool connected_ = false;
};

// The open result of one query. Rows are read in order, columns of a row in
// ascending order. Closing (the destructor) discards unread rows.
class Cursor {
 public:
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Describes the columns of the result (read once, then kept).
  Result<std::vector<Column>> Columns();

  // Moves to the next row: true on a row, false after the last. An error
  // (from the server, the connection or the passed deadline, which cancels
  // the request) ends the rows.
  Result<bool> Next();

  // Calls `row` for every remaining row. Returns the error that ended the
  // rows early, or OK after the last row.
  Status ForEachRow(const std::function<void()>& row);

  // Column values of the current row, `col` counted from 1; nullopt for
  // NULL. Texts are read as UTF-16 and come back as UTF-8; any column whose
  // type converts to text may be read this way (an integer gives its digits).
  Result<std::optional<std::string>> Text(SQLUSMALLINT col);
  Result<std::optional<std::string>> Bytes(SQLUSMALLINT col);
  // A date or date-time as its stored wall clock (no zone conversion).
  Result<std::optional<LocalDateTime>> DateTime(SQLUSMALLINT col);
  // A fixed-size value of C type `cType` into `*out`; false for NULL.
  Result<bool> Fixed(SQLUSMALLINT col, SQLSMALLINT cType, void* out, SQLLEN size);

 private:
  friend class Connection;
  friend class RowBlocks;
  Cursor(const Connection* conn, Handle stmt, std::optional<Deadline> rowsDeadline)
      : conn_(conn), stmt_(std::move(stmt)), rowsDeadline_(rowsDeadline) {}
  Status Error(const std::string& fallback) const;
  Result<std::optional<std::string>> Chunked(SQLUSMALLINT col, SQLSMALLINT cType);

  const Connection* conn_;
  Handle stmt_;
  std::optional<Deadline> rowsDeadline_;
  std::optional<std::vector<Column>> columns_;
  bool done_ = false;
};

}  // namespace marvok::odbc
