#include "db/absent_carriers.h"

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "db/carrier_query.h"
#include "db/odbc.h"
#include "db/statements.h"

namespace marvok {

namespace {
constexpr const char* kOp = "  [fetchActiveCarriers] ";

void say(std::string_view message) { logToFile(fmt::format("{}{}", kOp, message)); }
}  // namespace

Result<EmployeeMap> fetchActiveCarriers(const Config& cfg, const DbDeadlines& deadlines) {
  const std::string sql = activeCarriersSQL(carrierSelectList(cfg.CarrierFields));
  say("Fetching the carriers that are not removed, for the employees without activity...");
  say("Generated Carrier SQL:\n" + sql);
  auto conn = odbc::Connection::Open(cfg.Database.ConnectionString);
  if (!conn.ok()) {
    say(fmt::format("❌ DB Connection Error: {}", conn.status().message()));
    return Status::Error(fmt::format("db connection error: {}", conn.status().message()));
  }
  // One deadline for the connect, the statement and its rows.
  const Deadline deadline = Deadline::After(deadlines.Carriers);
  auto cursor = conn.value()->Query(sql, {}, deadline, deadline);
  if (!cursor.ok()) {
    say(fmt::format("❌ DB Query Error (Carriers): {}", cursor.status().message()));
    return Status::Error(fmt::format("db query error fetching the carriers: {}", cursor.status().message()));
  }
  auto columns = cursor.value()->Columns();
  if (!columns.ok()) {
    say(fmt::format("❌ Error getting carrier columns: {}", columns.status().message()));
    return Status::Error(fmt::format("error getting carrier columns: {}", columns.status().message()));
  }
  EmployeeMap active;
  const Status iteration = forEachCarrier(*cursor.value(), columns.value(), kOp,
                                          [&](std::shared_ptr<Employee> e) { active[e->ObjectID] = std::move(e); });
  if (!iteration.ok()) {
    // Half a list would leave people out without a word: the run stops.
    say(fmt::format("❌ Error during carrier row iteration: {}", iteration.message()));
    return Status::Error(fmt::format("error reading the carriers: {}", iteration.message()));
  }
  say(fmt::format("Read {} carriers that are not removed.", active.size()));
  return active;
}

EmployeeMap addAbsentCarriers(const EmployeeMap& active, const UnitSet& units, const EmployeeMap& present) {
  EmployeeMap absent;
  for (const auto& [id, e] : active) {
    if (present.count(id) || !units.contains(e->field("unit"))) continue;
    // A carrier with activity outside the units' reports still has its
    // record; only a carrier without one gets the empty record.
    auto [it, added] = employeeActivityMap.try_emplace(id);
    if (added) it->second.EmployeeID = id;
    if (!it->second.Details) it->second.Details = e;
    absent[id] = e;
  }
  logToFile(fmt::format("{}{} carriers of the configured units had no target-door activity in the window.", kOp,
                        absent.size()));
  return absent;
}

std::map<std::string, size_t> carriersPerUnit(const EmployeeMap& active) {
  // unitKey -> how often each trimmed spelling occurs.
  std::map<std::string, std::map<std::string, size_t>> spellings;
  for (const auto& [id, e] : active) {
    const std::string unit = trimSpace(e->field("unit"));
    ++spellings[unitKey(unit)][unit];
  }
  std::map<std::string, size_t> counts;
  for (const auto& [key, forms] : spellings) {
    // Shown as its most frequent spelling; on a tie the first in byte
    // order, so that the list does not depend on the order of the rows.
    const std::string* shown = nullptr;
    size_t most = 0, total = 0;
    for (const auto& [form, n] : forms) {
      total += n;
      if (n > most) {
        most = n;
        shown = &form;
      }
    }
    counts[key.empty() ? std::string() : *shown] += total;
  }
  return counts;
}

}  // namespace marvok
