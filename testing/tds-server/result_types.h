// Works out the SQL Server type and name of each result column of a SELECT
// from its T-SQL text: the declared type of a column it comes from (through
// aliases, CTEs and derived tables), or the type SQL Server gives an
// expression (CAST, MIN/MAX, CASE, ROW_NUMBER, literals, parameters, ...).
// SQLite's own column types cannot tell a datetime from a datetimeoffset.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "catalog.h"
#include "lexer.h"
#include "sql_type.h"

namespace tdsserver {

struct ResolvedColumn {
  std::string name;             // as SQL Server names it; empty for an unnamed expression
  std::optional<SqlType> type;  // nullopt: could not tell
};

// Parameter types by lower-case name with "@".
using ParamTypes = std::map<std::string, SqlType>;

// The result columns of the query in tokens [begin, end), or nullopt when
// its shape is beyond this resolver (the caller then falls back to SQLite's
// declared types and the values themselves).
std::optional<std::vector<ResolvedColumn>> resolveResultColumns(const std::vector<Token>& tokens, size_t begin,
                                                                size_t end, const Catalog& catalog,
                                                                const ParamTypes& params);

}  // namespace tdsserver
