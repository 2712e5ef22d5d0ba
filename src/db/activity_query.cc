// fetchActivityAndEmployees: one row per carrier and day with target-door
// activity, then the carriers' details on the same connection.
#include <fmt/format.h>

#include <optional>

#include "db/carrier_query.h"
#include "db/odbc.h"
#include "db/queries.h"
#include "db/statements.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

namespace {
constexpr const char* kOp = "  [fetchActivityAndEmployees] ";

void say(std::string_view message) { logToFile(fmt::format("{}{}", kOp, message)); }

// One row of the activity query, in select-list order.
struct ActivityRow {
  std::optional<std::string> carrierID;
  std::optional<LocalDateTime> eventDate;
  std::optional<LocalDateTime> globalFirst, globalLast, targetFirst;
  std::optional<std::string> firstTargetEntranceID;
  std::vector<std::optional<std::string>> doorFields;  // as EntranceSelect::fields
};

Status scanRow(odbc::Cursor& rows, size_t doorFieldCount, ActivityRow* out) {
  auto text = [&](SQLUSMALLINT col, std::optional<std::string>* v) {
    auto r = rows.Text(col);
    if (!r.ok()) return r.status();
    *v = std::move(r.value());
    return Status::OK();
  };
  auto time = [&](SQLUSMALLINT col, std::optional<LocalDateTime>* v) {
    auto r = rows.DateTime(col);
    if (!r.ok()) return r.status();
    *v = r.value();
    return Status::OK();
  };
  Status s = text(1, &out->carrierID);
  if (s.ok()) s = time(2, &out->eventDate);
  if (s.ok()) s = time(3, &out->globalFirst);
  if (s.ok()) s = time(4, &out->globalLast);
  if (s.ok()) s = time(5, &out->targetFirst);
  if (s.ok()) s = text(6, &out->firstTargetEntranceID);
  out->doorFields.assign(doorFieldCount, std::nullopt);
  for (size_t i = 0; i < doorFieldCount && s.ok(); ++i) s = text(static_cast<SQLUSMALLINT>(7 + i), &out->doorFields[i]);
  return s;
}

// Turns one row into the carrier's DailyActivity for that day, with the
// trace lines that show how first and last seen were chosen.
void recordDay(const Config& cfg, const EntranceSelect& entrance, const ActivityRow& row,
               EmployeeActivity* employee) {
  const std::string& cid = *row.carrierID;
  const std::string dayKey = formatDate(row.eventDate->Date());
  auto trace = [&](std::string_view what) { logToFile(fmt::format("    [Trace] Emp {}, Day {}: {}", cid, dayKey, what)); };

  DailyActivity day;
  day.Present = true;
  if (cfg.Query.FirstSeenGlobal) {
    if (row.globalFirst) {
      day.FirstSeen = *row.globalFirst;
      trace(fmt::format("Using GLOBAL FirstSeen: {}", formatHHMMSS(day.FirstSeen)));
    } else {
      trace("GLOBAL FirstSeen is NULL");
    }
  } else if (row.targetFirst) {
    day.FirstSeen = *row.targetFirst;
    trace(fmt::format("Using TARGET FirstSeen: {}", formatHHMMSS(day.FirstSeen)));
  } else {
    trace("TARGET FirstSeen is NULL (unexpected, might use global as fallback or leave zero)");
    if (row.globalFirst) {
      day.FirstSeen = *row.globalFirst;
      trace(fmt::format("Fallback to GLOBAL FirstSeen: {}", formatHHMMSS(day.FirstSeen)));
    }
  }
  if (row.globalLast) {
    day.LastSeen = *row.globalLast;
    trace(fmt::format("Using GLOBAL LastSeen: {}", formatHHMMSS(day.LastSeen)));
  } else {
    trace("GLOBAL LastSeen is NULL");
  }
  for (size_t i = 0; i < entrance.fields.size(); ++i) {
    if (!row.doorFields[i]) continue;
    switch (entrance.fields[i]) {
      case DoorField::Name: day.FirstDoorName = *row.doorFields[i]; break;
      case DoorField::Location: day.FirstDoorLocation = *row.doorFields[i]; break;
      case DoorField::SiteID: day.FirstDoorSiteID = *row.doorFields[i]; break;
    }
  }
  if (!day.FirstDoorName.empty()) {
    trace(fmt::format("First Target Door: {} (ID: {})", day.FirstDoorName, row.firstTargetEntranceID.value_or("")));
  } else if (row.firstTargetEntranceID) {
    trace(fmt::format("First Target Door ID: {} (Name/details not fetched or NULL)", *row.firstTargetEntranceID));
  } else {
    trace("No First Target Door ID found (unexpected)");
  }
  employee->ActivityData[dayKey] = day;
}

}  // namespace

Result<EmployeeMap> fetchActivityAndEmployees(const Config& cfg, const std::vector<std::string>& targetDoorIDs,
                                              const ZonedTime& startDate, const ZonedTime& endDateExclusive,
                                              const DbDeadlines& deadlines) {
  say("Starting...");
  if (targetDoorIDs.empty()) return Status::Error("targetDoorIDs list is empty");
  say(fmt::format("Fetching event logs from {} to {} for {} target doors...", formatRFC3339(startDate),
                  formatRFC3339(endDateExclusive), targetDoorIDs.size()));
  const std::string doorIDs = join(targetDoorIDs, ",");
  say(fmt::format("Using target door IDs string parameter: '{}'", doorIDs));
  const EntranceSelect entrance = entranceSelect(cfg.EntranceFields);
  say(fmt::format("Selecting first target door fields: {}", entrance.joined()));
  const std::string sql = activitySQL(entrance);
  say("Generated Event SQL:\n" + sql);

  auto conn = odbc::Connection::Open(cfg.Database.ConnectionString);
  if (!conn.ok()) {
    say(fmt::format("❌ DB Connection Error: {}", conn.status().message()));
    return Status::Error(fmt::format("db connection error: {}", conn.status().message()));
  }

  std::vector<std::string> relevant;  // carrier IDs in order of first appearance
  {
    // One deadline, counted from here, for the connect, the query and the rows.
    const Deadline deadline = Deadline::After(deadlines.Activity);
    auto cursor = conn.value()->Query(
        sql, {SqlParam::DateTimeOffset(startDate), SqlParam::DateTimeOffset(endDateExclusive), SqlParam::Text(doorIDs)},
        deadline, deadline);
    if (!cursor.ok()) {
      say(fmt::format("❌ DB Query Error (Events): {}", cursor.status().message()));
      return Status::Error(fmt::format("db query error fetching events: {}", cursor.status().message()));
    }
    say("Processing event log results...");
    employeeActivityMap = ActivityMap();
    odbc::Cursor& rows = *cursor.value();
    const Status iteration = rows.ForEachRow([&] {
      ActivityRow row;
      Status scan = scanRow(rows, entrance.fields.size(), &row);
      if (!scan.ok()) {
        say(fmt::format("⚠️ Row scan error (Events): {}", scan.message()));
        return;
      }
      if (!row.carrierID || !row.eventDate) {
        say("⚠️ Skipping event row with NULL carrierid or event_date.");
        return;
      }
      auto it = employeeActivityMap.find(*row.carrierID);
      if (it == employeeActivityMap.end()) {
        EmployeeActivity fresh;
        fresh.EmployeeID = *row.carrierID;
        it = employeeActivityMap.emplace(*row.carrierID, std::move(fresh)).first;
        relevant.push_back(*row.carrierID);
      }
      recordDay(cfg, entrance, row, &it->second);
    });
    if (!iteration.ok()) say(fmt::format("⚠️ Error during event row iteration: {}", iteration.message()));
  }  // the activity cursor is closed before the carrier query runs on the same connection

  say(fmt::format("Processed events. Found {} unique carriers with target door activity.", relevant.size()));
  if (relevant.empty()) {
    say("No activity found for any carriers at target doors in the specified period.");
    return EmployeeMap();
  }
  return fetchCarrierDetails(*conn.value(), cfg, relevant, deadlines.Carrier);
}

}  // namespace marvok
