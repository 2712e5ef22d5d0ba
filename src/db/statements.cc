#include "db/statements.h"

#include <algorithm>

#include "base/text.h"

namespace marvok {

std::string joinNames(const std::vector<std::string>& names) { return join(names, std::string(1, kNameSeparator)); }

std::string doorLookupSQL() {
  return std::string("SELECT e.objectid, e.name\n"
                     "FROM [aeosdb].[dbo].[entrance] e\n"
                     "JOIN STRING_SPLIT(@p1, ") +
         kNameSeparatorSQL +
         ") s ON e.name = s.value\n"
         "WHERE e.removaldate IS NULL;";
}

std::string EntranceSelect::joined() const {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

EntranceSelect entranceSelect(const std::map<std::string, bool>& entranceFields) {
  auto enabled = [&](const char* name) {
    auto it = entranceFields.find(name);
    return it != entranceFields.end() && it->second;
  };
  EntranceSelect s;
  s.items.push_back("e.name");
  s.labels.push_back("first_target_door_name");
  s.fields.push_back(DoorField::Name);
  if (enabled("location")) {
    s.items.push_back("e.location");
    s.labels.push_back("first_target_door_location");
    s.fields.push_back(DoorField::Location);
  }
  if (enabled("siteobjectid")) {
    s.items.push_back("e.siteobjectid");
    s.labels.push_back("first_target_door_siteid");
    s.fields.push_back(DoorField::SiteID);
  }
  return s;
}

// The stored event times are wall-clock values of the site's local time, so
// both window filters compare them with the window's local midnights as
// wall-clock values (the offset of @p1/@p2 is dropped, not applied).
//
// The statement must run under every login language, so it holds no date or
// time string: next to a datetime column such a string is read by the
// session's DATEFORMAT, and a day-month language stops it with error 242.
// Target-door events rank first by a flag instead of a far-future stand-in
// time; ties at the same time go to the lowest door ID, so that the first
// target door is the same on every run of the same data. Only the ranking the
// summary reads is computed. OPTION (RECOMPILE) compiles the statement for
// each run's window, so a plan built for --check's empty window is never
// reused by the morning run.
std::string activitySQL(const EntranceSelect& entrance) {
  return
      "WITH TargetDoors AS (\n"
      "    SELECT value AS objectid FROM STRING_SPLIT(@p3, ',')\n"
      "),\n"
      "CarrierTargetActivityDates AS (\n"
      "    SELECT DISTINCT el.carrierid, CAST(el.[timestamp] AS DATE) AS event_date\n"
      "    FROM [aeosdb].[dbo].[eventlog] el\n"
      "    WHERE el.entranceid IN (SELECT objectid FROM TargetDoors)\n"
      "      AND el.[timestamp] >= CAST(@p1 AS datetime2(7))\n"
      "      AND el.[timestamp] < CAST(@p2 AS datetime2(7))\n"
      "),\n"
      "AllDailyEvents AS (\n"
      "    SELECT\n"
      "        el.carrierid,\n"
      "        el.entranceid,\n"
      "        el.[timestamp],\n"
      "        CAST(el.[timestamp] AS DATE) AS event_date,\n"
      "        CASE WHEN el.entranceid IN (SELECT objectid FROM TargetDoors) THEN 1 ELSE 0 END AS is_target_door_event\n"
      "    FROM [aeosdb].[dbo].[eventlog] el\n"
      "    JOIN CarrierTargetActivityDates ctad\n"
      "      ON el.carrierid = ctad.carrierid AND CAST(el.[timestamp] AS DATE) = ctad.event_date\n"
      "    WHERE el.[timestamp] >= CAST(@p1 AS datetime2(7))\n"
      "      AND el.[timestamp] < CAST(@p2 AS datetime2(7))\n"
      "),\n"
      "AllDailyEventsRanked AS (\n"
      "    SELECT\n"
      "        carrierid,\n"
      "        entranceid,\n"
      "        [timestamp],\n"
      "        event_date,\n"
      "        is_target_door_event,\n"
      "        ROW_NUMBER() OVER (PARTITION BY carrierid, event_date\n"
      "            ORDER BY is_target_door_event DESC, [timestamp] ASC, entranceid ASC) AS rnk_target_asc\n"
      "    FROM AllDailyEvents\n"
      "),\n"
      "DailyActivitySummary AS (\n"
      "    SELECT\n"
      "        carrierid,\n"
      "        event_date,\n"
      "        MIN([timestamp]) AS global_first_seen_ts,\n"
      "        MAX([timestamp]) AS global_last_seen_ts,\n"
      "        MIN(CASE WHEN is_target_door_event = 1 THEN [timestamp] ELSE NULL END) AS target_first_seen_ts,\n"
      "        MAX(CASE WHEN rnk_target_asc = 1 AND is_target_door_event = 1 THEN entranceid ELSE NULL END)\n"
      "            AS first_target_entranceid\n"
      "    FROM AllDailyEventsRanked\n"
      "    GROUP BY carrierid, event_date\n"
      ")\n"
      "SELECT\n"
      "    das.carrierid,\n"
      "    das.event_date,\n"
      "    das.global_first_seen_ts,\n"
      "    das.global_last_seen_ts,\n"
      "    das.target_first_seen_ts,\n"
      "    das.first_target_entranceid,\n"
      "    " + entrance.joined() + "\n"
      "FROM DailyActivitySummary das\n"
      "LEFT JOIN [aeosdb].[dbo].[entrance] e ON das.first_target_entranceid = e.objectid\n"
      "ORDER BY das.carrierid, das.event_date\n"
      "OPTION (RECOMPILE);";
}

std::string quoteIdentifier(const std::string& name) {
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  out += ']';
  return out;
}

std::string carrierSelectList(const std::map<std::string, bool>& carrierFields) {
  std::vector<std::string> added;
  for (const auto& [name, on] : carrierFields) {
    if (!on || lowerUnicode(name) == "objectid") continue;
    added.push_back("c." + quoteIdentifier(name));
  }
  std::sort(added.begin(), added.end());
  std::string out = "c.[objectid]";
  for (const auto& item : added) out += ", " + item;
  return out;
}

std::string carrierSQL(const std::string& selectList) {
  return "SELECT " + selectList +
         " FROM [aeosdb].[dbo].[carrier] c JOIN STRING_SPLIT(@p1, ',') s ON c.objectid = s.value WHERE c.removaldate "
         "IS NULL;";
}

std::string activeCarriersSQL(const std::string& selectList) {
  return "SELECT " + selectList + " FROM [aeosdb].[dbo].[carrier] c WHERE c.removaldate IS NULL;";
}

}  // namespace marvok
