// The in-memory SQLite database behind the server, with the MSSQL collation,
// the tds_* functions and STRING_SPLIT registered.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "sql_type.h"
#include "value.h"

namespace tdsserver {

class Database {
 public:
  // `caseSensitive`: the collation compares letters case-sensitively.
  static marvok::Result<std::unique_ptr<Database>> open(bool caseSensitive = false);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  // The DATEFORMAT of the session whose request runs now (one request at a
  // time): the executor sets it before each statement.
  void setDateFormat(DateFormat f) { *dateFormat_ = f; }
  // Runs SQL without results; returns SQLite's message on failure.
  marvok::Status exec(const std::string& sql);

 private:
  Database(sqlite3* db, std::unique_ptr<DateFormat> f, std::unique_ptr<bool> cs)
      : db_(db), dateFormat_(std::move(f)), caseSensitive_(std::move(cs)) {}
  sqlite3* db_;
  std::unique_ptr<DateFormat> dateFormat_;  // where the SQL functions read it
  std::unique_ptr<bool> caseSensitive_;     // where the collation reads it
};

// A prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* s) : stmt_(s) {}
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(Statement&& o) noexcept : stmt_(o.stmt_) { o.stmt_ = nullptr; }
  Statement& operator=(Statement&& o) noexcept {
    std::swap(stmt_, o.stmt_);
    return *this;
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// The SQLite declared type that carries a column's SQL Server type and its
// NOT NULL into sqlite3_column_decltype ("bigint_nn", "decimal(10,2)").
std::string declTypeFor(const SqlType& t);
std::optional<SqlType> typeFromDecl(const char* decl);

}  // namespace tdsserver
