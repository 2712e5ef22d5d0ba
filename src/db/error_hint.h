// Database errors named by what the administrator must change in
// config.yaml: a database that cannot be opened points at Database= of the
// connection string, a column that does not exist at the carrier or
// entrance field that asked for it. SQL Server and other T-SQL engines word
// these differently; both wordings are known.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace marvok {

// The columns an error names as not existing: SQL Server's "Invalid column
// name 'x'." (207) and "column c.x does not exist" (the table alias
// dropped), each once, in order.
std::vector<std::string> missingColumnNames(const std::string& serverError);

// True for "Cannot open database" (4060), 911 and "database ... does not exist".
bool isDatabaseNotOpened(const std::string& serverError);

// One line of advice naming what to change, or "" when the error is none of
// the above (or names a column that config.yaml did not ask for).
std::string databaseErrorHint(const std::string& serverError, const Config& cfg);

}  // namespace marvok
