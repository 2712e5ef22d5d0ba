// fetchTargetDoorIDs: door names -> door IDs.
#include <fmt/format.h>

#include <set>

#include "db/odbc.h"
#include "db/queries.h"
#include "db/statements.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

namespace {

// A door name as a case-insensitive collation compares it.
std::string doorNameKey(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // Trailing spaces are gone by now, as SQL Server ignores them in comparisons too. The key serves
  // only the report of missing names; the server decides what matches.
  return lowerUnicode(name);
}

}  // namespace

namespace {
constexpr const char* kOp = "  [fetchTargetDoorIDs] ";

void say(std::string_view message) { logToFile(fmt::format("{}{}", kOp, message)); }
}  // namespace

std::vector<std::string> doorsNotFound(const Config& cfg) {
  std::set<std::string> found;
  for (const auto& [id, name] : targetDoorMap) found.insert(doorNameKey(name));
  std::vector<std::string> missing;
  for (const auto& name : cfg.Doors) {
    if (!found.count(doorNameKey(name))) missing.push_back(name);
  }
  return missing;
}

Result<std::vector<std::string>> fetchTargetDoorIDs(const Config& cfg, const DbDeadlines& deadlines) {
  say("Starting (using STRING_SPLIT)...");
  if (cfg.Doors.empty()) return Status::Error("no doors specified in config");
  // The names travel joined by a character that no name may hold; the log
  // shows them as a reader would write them.
  say(fmt::format("Using door names string parameter: '{}'", join(cfg.Doors, ", ")));

  auto conn = odbc::Connection::Open(cfg.Database.ConnectionString);
  if (!conn.ok()) {
    say(fmt::format("❌ DB Connection Error: {}", conn.status().message()));
    return Status::Error(fmt::format("db connection error: {}", conn.status().message()));
  }
  auto cursor = conn.value()->Query(doorLookupSQL(), {SqlParam::Text(joinNames(cfg.Doors))},
                                    Deadline::After(deadlines.DoorLookup), std::nullopt);
  if (!cursor.ok()) {
    const std::string& why = cursor.status().message();
    if (why.find("STRING_SPLIT") != std::string::npos) {
      say(fmt::format("❌ DB Query Error (potentially STRING_SPLIT not available or wrong compatibility level): {}",
                      why));
      return Status::Error(
          fmt::format("db query error using STRING_SPLIT (check SQL Server version/compatibility): {}", why));
    }
    say(fmt::format("❌ DB Query Error: {}", why));
    return Status::Error(fmt::format("db query error: {}", why));
  }

  targetDoorMap = DoorMap();
  say("Processing found doors...");
  std::vector<std::string> ids;
  odbc::Cursor& rows = *cursor.value();
  const Status iteration = rows.ForEachRow([&] {
    auto id = rows.Text(1);
    auto name = id.ok() ? rows.Text(2) : Result<std::optional<std::string>>(id.status());
    if (!name.ok()) {
      say(fmt::format("⚠️ Row scan error: {}", name.status().message()));
      return;
    }
    if (!id.value() || !name.value()) return;
    ids.push_back(*id.value());
    targetDoorMap[*id.value()] = *name.value();
    logToFile(fmt::format("     -> Found: ID={}, Name={}", *id.value(), *name.value()));
  });
  if (!iteration.ok()) say(fmt::format("⚠️ Error during row iteration: {}", iteration.message()));
  if (ids.size() != cfg.Doors.size()) {
    say(fmt::format("⚠️ Warning: Found {} doors in DB, but {} were configured. Some configured doors might not "
                    "exist or are removed.",
                    ids.size(), cfg.Doors.size()));
  }
  // Which configured names found nothing, so that a site sees what to fix
  // (under a case-sensitive collation the letter case must match too).
  std::vector<std::string> missing;
  for (const auto& name : doorsNotFound(cfg)) missing.push_back("'" + name + "'");
  if (!missing.empty()) {
    say(fmt::format("⚠️ Not found (written otherwise in AEOS, in another letter case under a case-sensitive "
                    "collation, or removed): {}",
                    join(missing, ", ")));
  }
  say(fmt::format("Finished. Found {} matching doors.", ids.size()));
  return ids;
}

}  // namespace marvok
