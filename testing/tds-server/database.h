// The in-memory SQLite database behind the server, with the MSSQL collation,
// the tds_* functions and STRING_SPLIT registered.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "sql_type.h"

namespace tdsserver {

class Database {
 public:
  static marvok::Result<std::unique_ptr<Database>> open();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_; }
  // Runs SQL without results; returns SQLite's message on failure.
  marvok::Status exec(const std::string& sql);

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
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
