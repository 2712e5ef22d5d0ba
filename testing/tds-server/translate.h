// Rewrites one T-SQL SELECT into SQLite SQL with the same meaning on the
// stored encoding: three-part and bracketed names, STRING_SPLIT, CAST and
// CONVERT, TOP, the date and string functions the server knows, and the
// MSSQL collation on literals, parameters and casts so that comparisons
// follow SQL Server's rules. Also splits a batch into statements.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lexer.h"
#include "value.h"

namespace tdsserver {

struct TranslateOptions {
  int compatLevel = 160;
  // The session's DATEFORMAT and language (for @@LANGUAGE).
  DateFormat dateFormat = DateFormat::Mdy;
  std::string language = "us_english";
  std::set<std::string> params;  // lower-case names with "@"
};

struct Translation {
  std::string sql;
  std::optional<SqlError> error;
};

Translation translateQuery(const std::vector<Token>& tokens, size_t begin, size_t end, const TranslateOptions& opts);

// Statement ranges [begin, end) of a batch: split at ";" and where a new
// statement obviously starts (SET, USE, EXEC, DECLARE, ... at top level).
std::vector<std::pair<size_t, size_t>> splitStatements(const std::vector<Token>& tokens);

}  // namespace tdsserver
