// Loads the data file (a T-SQL script of CREATE TABLE and INSERT statements)
// into the catalog and the SQLite database. Errors read "FILE:LINE: reason".
#pragma once

#include <string>

#include "catalog.h"
#include "database.h"
#include "base/status.h"

namespace tdsserver {

marvok::Status loadDataFile(const std::string& path, Database* db, Catalog* catalog);
// The same for a script already in memory; `name` stands for the file in errors.
marvok::Status loadDataScript(const std::string& name, const std::string& text, Database* db, Catalog* catalog);

}  // namespace tdsserver
