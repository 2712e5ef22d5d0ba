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

// The event log's indexes carry the other columns the report reads, so that
// a search in them needs no look-up of the row itself. Events at the same
// time come highest door ID first: SQL Server promises no order for ties,
// and a statement that leaves the first of two doors at the same time to
// chance then picks the higher ID here instead of happening to pick the
// lower one.
const IndexSpec kIndexes[] = {
    {"eventlog", {"timestamp", "carrierid", "entranceid DESC"}},
    {"eventlog", {"carrierid", "timestamp", "entranceid DESC"}},
    {"eventlog", {"entranceid", "timestamp", "carrierid"}},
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
    for (const char* item : spec.columns) {
      const std::string written = item;
      const size_t space = written.find(' ');
      const Column* c = table->find(written.substr(0, space));
      if (!c) {
        complete = false;
        break;
      }
      if (!columns.empty()) columns += ", ";
      columns += quoteSqliteIdent(c->name) + (space == std::string::npos ? "" : written.substr(space));
    }
    if (!complete) continue;
    const std::string sql = "CREATE INDEX " + quoteSqliteIdent("aeos_index_" + std::to_string(++n)) + " ON " +
                            quoteSqliteIdent(table->name) + " (" + columns + ")";
    if (auto st = db->exec(sql); !st.ok()) return st;
  }
  // The activity statement joins each carrier's events to its days by
  // CAST(timestamp AS DATE). SQL Server seeks such a day as a range of the
  // time index; SQLite needs the translated expression itself indexed, or
  // it reads all of a carrier's events for each of its days.
  const Table* events = catalog.find("eventlog");
  if (events && events->find("carrierid") && events->find("timestamp") && events->find("entranceid")) {
    const std::string ts = quoteSqliteIdent(events->find("timestamp")->name);
    const std::string sql = "CREATE INDEX aeos_index_event_day ON " + quoteSqliteIdent(events->name) + " (" +
                            quoteSqliteIdent(events->find("carrierid")->name) + ", tds_cast(" + ts +
                            ", 'date') COLLATE MSSQL, " + ts + ", " +
                            quoteSqliteIdent(events->find("entranceid")->name) + " DESC)";
    if (auto st = db->exec(sql); !st.ok()) return st;
  }
  return marvok::Status::OK();
}

}  // namespace tdsserver
