#include "aeos_indexes.h"

#include <string>
#include <vector>

#include "sqlite_ext.h"

namespace tdsserver {

namespace {

struct IndexSpec {
  const char* table;
  std::vector<const char*> columns;
};

const IndexSpec kIndexes[] = {
    {"eventlog", {"timestamp"}},
    {"eventlog", {"carrierid", "timestamp"}},
    {"eventlog", {"entranceid", "timestamp"}},
    {"entrance", {"objectid"}},
    {"entrance", {"name"}},
    {"carrier", {"objectid"}},
};

}  // namespace

marvok::Status createAeosIndexes(Database* db, const Catalog& catalog) {
  int n = 0;
  for (const IndexSpec& spec : kIndexes) {
    const Table* table = catalog.find(spec.table);
    if (!table) continue;
    std::string columns;
    bool complete = true;
    for (const char* name : spec.columns) {
      const Column* c = table->find(name);
      if (!c) {
        complete = false;
        break;
      }
      if (!columns.empty()) columns += ", ";
      columns += quoteSqliteIdent(c->name);
    }
    if (!complete) continue;
    const std::string sql = "CREATE INDEX " + quoteSqliteIdent("aeos_index_" + std::to_string(++n)) + " ON " +
                            quoteSqliteIdent(table->name) + " (" + columns + ")";
    if (auto st = db->exec(sql); !st.ok()) return st;
  }
  // The planner chooses among the indexes by their statistics.
  return db->exec("ANALYZE");
}

}  // namespace tdsserver
