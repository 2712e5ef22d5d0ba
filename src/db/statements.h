// The T-SQL texts of the read-only queries against aeosdb. Only
// fixed texts and bracket-quoted identifiers are ever put into them; every
// value from outside travels as a parameter.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace marvok {

// Names travel to the server in one text parameter, split there at this
// character (U+001F, the unit separator): a control character, which the
// configuration refuses in names, so any name may hold a comma. The
// statements write it as NCHAR(31).
inline constexpr char kNameSeparator = '\x1F';
inline constexpr const char* kNameSeparatorSQL = "NCHAR(31)";

// The names as the parameter that STRING_SPLIT(@p, NCHAR(31)) splits.
std::string joinNames(const std::vector<std::string>& names);

// Door lookup; @p1 is the door names joined by kNameSeparator.
std::string doorLookupSQL();

// Which DailyActivity field an entrance column of the activity query fills.
enum class DoorField { Name, Location, SiteID };

struct EntranceSelect {
  std::vector<std::string> items;   // "e.name", "e.location", "e.siteobjectid"
  std::vector<std::string> labels;  // first_target_door_name, ..._location, ..._siteid
  std::vector<DoorField> fields;
  std::string joined() const;       // items joined with ", "
};
EntranceSelect entranceSelect(const std::map<std::string, bool>& entranceFields);

// Daily activity; @p1/@p2 the window as datetimeoffset(7), @p3 the door IDs.
std::string activitySQL(const EntranceSelect& entrance);

// "[" + name with every "]" doubled + "]".
std::string quoteIdentifier(const std::string& name);
// c.[objectid] first, then the enabled carrier fields (not objectid) sorted.
std::string carrierSelectList(const std::map<std::string, bool>& carrierFields);
// Carrier details; @p1 is the carrier IDs joined by ",".
std::string carrierSQL(const std::string& selectList);
// Every carrier that is not removed, with the same columns: the carriers of
// the configured units who had no activity are found among them, and --check
// counts the carriers per unit from it. No parameter: which units count is
// decided by the program (config/unit_match.h), not by the collation.
std::string activeCarriersSQL(const std::string& selectList);

}  // namespace marvok
