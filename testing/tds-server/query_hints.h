// The OPTION (...) clause that ends a query. This server compiles every
// statement afresh and has one plan shape, so the hints it knows change
// nothing here; they are accepted so that statements written for SQL Server
// run unchanged, and an unknown hint is refused as SQL Server refuses it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lexer.h"
#include "value.h"

namespace tdsserver {

struct QueryHints {
  size_t queryEnd = 0;             // the query's tokens are [begin, queryEnd)
  std::vector<std::string> hints;  // as written, e.g. "RECOMPILE", "MAXDOP 1"
  std::optional<SqlError> error;
};

// Finds an OPTION clause at the top level of tokens [b, e).
QueryHints splitQueryHints(const std::vector<Token>& t, size_t b, size_t e);

}  // namespace tdsserver
