// The tables of the data file with their SQL Server column types; the SQLite
// database only knows storage classes, so result types come from here.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lexer.h"
#include "sql_type.h"
#include "value.h"

namespace tdsserver {

struct Column {
  std::string name;
  SqlType type;
};

struct Table {
  std::string name;
  std::vector<Column> columns;
  const Column* find(const std::string& column) const;
};

class Catalog {
 public:
  // REQUIRES: no table of that name (case-insensitive) yet.
  void add(Table t);
  const Table* find(const std::string& name) const;  // case-insensitive
  // Under a case-sensitive collation: 208/207 for the first identifier of
  // tokens [b, e) that names a table or column only in another letter case.
  std::optional<SqlError> checkCase(const std::vector<Token>& t, size_t b, size_t e) const;
 private:
  std::map<std::string, Table> tables_;  // by lower-case name
};

}  // namespace tdsserver
