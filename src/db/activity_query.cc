// fetchActivityAndEmployees: one row per carrier and day with target-door
// activity, then the carriers' details on the same connection.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/activity_recorder.h"
#include "db/carrier_query.h"
#include "db/odbc.h"
#include "db/row_blocks.h"
#include "db/queries.h"
#include "db/statements.h"
#include "base/log.h"
#include "base/text.h"

namespace marvok {

namespace {
constexpr const char* kOp = "  [fetchActivityAndEmployees] ";

void say(std::string_view message) { logToFile(fmt::format("{}{}", kOp, message)); }

// Rows per block when the columns can be bound.
constexpr size_t kBlockRows = 1024;

// The columns of the activity query: carrier, day, three times, entrance,
// then the door fields.
constexpr SQLUSMALLINT kFirstDoorColumn = 7;

std::vector<odbc::Read> activityReads(size_t doorFieldCount) {
  std::vector<odbc::Read> reads = {odbc::Read::Text,     odbc::Read::DateTime, odbc::Read::DateTime,
                                   odbc::Read::DateTime, odbc::Read::DateTime, odbc::Read::Text};
  reads.resize(reads.size() + doorFieldCount, odbc::Read::Text);
  return reads;
}

// The door details of a row from its door fields (in EntranceSelect order),
// as an index into `doors`; kNone when the row has none.
uint32_t internDoor(const EntranceSelect& entrance, const std::vector<std::optional<std::string>>& fields,
                    DoorTable& doors) {
  DoorDetails d;
  for (size_t i = 0; i < entrance.fields.size(); ++i) {
    if (!fields[i]) continue;
    switch (entrance.fields[i]) {
      case DoorField::Name: d.Name = *fields[i]; break;
      case DoorField::Location: d.Location = *fields[i]; break;
      case DoorField::SiteID: d.SiteID = *fields[i]; break;
    }
  }
  if (d == DoorDetails{}) return DoorTable::kNone;
  return doors.intern(d);
}

// Reads the rows in blocks of bound columns. Door details repeat on most
// rows, so each distinct set of door field bytes is converted and interned
// once.
Status readInBlocks(odbc::RowBlocks& blocks, const EntranceSelect& entrance, ActivityRecorder& recorder) {
  std::string carrier, entranceID, key, text;
  std::unordered_map<std::string, uint32_t> doorByBytes;
  std::vector<std::optional<std::string>> fields(entrance.fields.size());
  for (;;) {
    const odbc::Block block = blocks.Fetch();
    for (size_t r = 0; r < block.rows; ++r) {
      if (blocks.RowError(r)) {
        logToFile(fmt::format("{}⚠️ Row scan error (Events): the driver could not read row {} of a block", kOp, r + 1));
        continue;
      }
      ActivityRow row;
      row.carrierID = blocks.Text(r, 1, carrier);
      row.eventDate = blocks.DateTime(r, 2);
      row.globalFirst = blocks.DateTime(r, 3);
      row.globalLast = blocks.DateTime(r, 4);
      row.targetFirst = blocks.DateTime(r, 5);
      row.firstTargetEntranceID = blocks.Text(r, 6, entranceID);
      key.clear();
      for (size_t i = 0; i < fields.size(); ++i) {
        const auto raw = blocks.Raw(r, static_cast<SQLUSMALLINT>(kFirstDoorColumn + i));
        const uint32_t n = raw ? static_cast<uint32_t>(raw->size()) : 0xFFFFFFFFu;
        key.append(reinterpret_cast<const char*>(&n), sizeof n);
        if (raw) key.append(*raw);
      }
      auto door = doorByBytes.find(key);
      if (door == doorByBytes.end()) {
        for (size_t i = 0; i < fields.size(); ++i) {
          const auto value = blocks.Text(r, static_cast<SQLUSMALLINT>(kFirstDoorColumn + i), text);
          fields[i] = value ? std::optional<std::string>(*value) : std::nullopt;
        }
        door = doorByBytes.emplace(key, internDoor(entrance, fields, employeeActivityMap.Doors)).first;
      }
      row.door = door->second;
      recorder.record(row);
    }
    if (!block.error.ok()) return block.error;
    if (block.rows == 0) return Status::OK();
  }
}

// Reads the rows one by one, a driver call per column: for results whose
// columns cannot be bound.
Status readRowByRow(odbc::Cursor& rows, const EntranceSelect& entrance, ActivityRecorder& recorder) {
  return rows.ForEachRow([&] {
    std::optional<std::string> carrier, entranceID;
    std::vector<std::optional<std::string>> fields(entrance.fields.size());
    ActivityRow row;
    Status s;
    auto text = [&](SQLUSMALLINT col, std::optional<std::string>* v) {
      if (!s.ok()) return;
      auto r = rows.Text(col);
      if (r.ok()) *v = std::move(r.value()); else s = r.status();
    };
    auto time = [&](SQLUSMALLINT col, std::optional<LocalDateTime>* v) {
      if (!s.ok()) return;
      auto r = rows.DateTime(col);
      if (r.ok()) *v = r.value(); else s = r.status();
    };
    text(1, &carrier);
    time(2, &row.eventDate);
    time(3, &row.globalFirst);
    time(4, &row.globalLast);
    time(5, &row.targetFirst);
    text(6, &entranceID);
    for (size_t i = 0; i < fields.size(); ++i) text(static_cast<SQLUSMALLINT>(kFirstDoorColumn + i), &fields[i]);
    if (!s.ok()) {
      say(fmt::format("⚠️ Row scan error (Events): {}", s.message()));
      return;
    }
    if (carrier) row.carrierID = *carrier;
    if (entranceID) row.firstTargetEntranceID = *entranceID;
    row.door = internDoor(entrance, fields, employeeActivityMap.Doors);
    recorder.record(row);
  });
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
    ActivityRecorder recorder(cfg, employeeActivityMap);
    Status iteration;
    {
      auto blocks = odbc::RowBlocks::Bind(rows, activityReads(entrance.fields.size()), kBlockRows);
      if (blocks.ok()) {
        iteration = readInBlocks(*blocks.value(), entrance, recorder);
      } else {
        // Much slower on a large site, so the log says why.
        say(fmt::format("Reading the rows one by one: {}", blocks.status().message()));
        iteration = readRowByRow(rows, entrance, recorder);
      }
    }
    recorder.finish();
    relevant = recorder.relevant();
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
