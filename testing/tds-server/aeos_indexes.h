// The indexes an AEOS database has on the tables the report reads (event
// time, carrier and entrance of the event log; the object IDs and door
// names), so that the report's statements run in seconds on a large site.
// Indexes change how fast a statement runs, never its result.
#pragma once

#include "base/status.h"
#include "catalog.h"
#include "database.h"

namespace tdsserver {

// Creates each index whose table and columns the catalog has; the others
// are left out, so any data file loads.
marvok::Status createAeosIndexes(Database* db, const Catalog& catalog);

}  // namespace tdsserver
