#include "db/carrier_query.h"

#include <fmt/format.h>

#include <memory>

#include "db/carrier_cells.h"
#include "db/statements.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

namespace {
constexpr const char* kOp = "  [fetchActivityAndEmployees] ";

void say(std::string_view message) { logToFile(fmt::format("{}{}", kOp, message)); }
}  // namespace

Status forEachCarrier(odbc::Cursor& rows, const std::vector<odbc::Column>& columns, std::string_view logTag,
                      const std::function<void(std::shared_ptr<Employee>)>& take) {
  std::vector<std::string> keys;
  for (const auto& c : columns) keys.push_back(lowerUnicode(c.name));
  return rows.ForEachRow([&] {
    auto e = std::make_shared<Employee>();
    Status scan;
    for (size_t i = 0; i < keys.size() && scan.ok(); ++i) {
      auto text = readDisplayText(rows, static_cast<SQLUSMALLINT>(i + 1), columns[i]);
      if (!text.ok()) {
        scan = text.status();
        break;
      }
      if (keys[i] == "objectid") e->ObjectID = text.value();
      e->Fields[keys[i]] = std::move(text.value());
    }
    if (!scan.ok()) {
      logToFile(fmt::format("{}⚠️ Row scan error (Carrier): {}", logTag, scan.message()));
      return;
    }
    if (e->ObjectID.empty()) {
      logToFile(fmt::format("{}⚠️ Found carrier row with empty or NULL objectid, skipping.", logTag));
      return;
    }
    take(std::move(e));
  });
}

Result<EmployeeMap> fetchCarrierDetails(odbc::Connection& conn, const Config& cfg,
                                        const std::vector<std::string>& relevantCarrierIDs,
                                        std::chrono::milliseconds budget) {
  say("Fetching details for relevant carriers...");
  const std::string ids = join(relevantCarrierIDs, ",");
  say(fmt::format("Using carrier IDs string parameter (count: {}): '{}...'", relevantCarrierIDs.size(),
                  ids.substr(0, 50)));
  const std::string selectList = carrierSelectList(cfg.CarrierFields);
  say(fmt::format("Selecting carrier fields: {}", selectList));
  const std::string sql = carrierSQL(selectList);
  say("Generated Carrier SQL:\n" + sql);

  auto cursor = conn.Query(sql, {SqlParam::Text(ids)}, Deadline::After(budget), std::nullopt);
  if (!cursor.ok()) {
    const std::string& why = cursor.status().message();
    if (why.find("STRING_SPLIT") != std::string::npos) {
      say(fmt::format("❌ DB Query Error (Carrier STRING_SPLIT): {}", why));
      return Status::Error(fmt::format(
          "db query error fetching carriers using STRING_SPLIT (check SQL Server version/compatibility): {}", why));
    }
    say(fmt::format("❌ DB Query Error (Carrier): {}", why));
    return Status::Error(fmt::format("db query error fetching carriers: {}", why));
  }
  odbc::Cursor& rows = *cursor.value();
  auto columns = rows.Columns();
  if (!columns.ok()) {
    say(fmt::format("❌ Error getting carrier columns: {}", columns.status().message()));
    return Status::Error(fmt::format("error getting carrier columns: {}", columns.status().message()));
  }
  say("Processing carrier details...");
  EmployeeMap employees;
  size_t linked = 0;
  const Status iteration = forEachCarrier(rows, columns.value(), kOp, [&](std::shared_ptr<Employee> e) {
    employees[e->ObjectID] = e;
    auto it = employeeActivityMap.find(e->ObjectID);
    if (it != employeeActivityMap.end()) {
      it->second.Details = e;
      ++linked;
    } else {
      say(fmt::format("⚠️ Found details for carrier {} but no corresponding activity entry (should not happen).",
                      e->ObjectID));
    }
  });
  if (!iteration.ok()) say(fmt::format("⚠️ Error during carrier row iteration: {}", iteration.message()));
  say(fmt::format("Finished processing carrier details. Linked details for {} employees.", linked));
  if (linked != relevantCarrierIDs.size()) {
    say(fmt::format("⚠️ Warning: Fetched details for {} carriers, but expected {} based on activity. Some carriers "
                    "might be removed or details missing.",
                    linked, relevantCarrierIDs.size()));
  }
  say("Finished fetching activity and employees.");
  return employees;
}

}  // namespace marvok
