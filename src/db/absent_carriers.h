// The carriers of a report's units who never passed a target door in the
// window: read with one statement over the carriers that are not removed,
// kept when their unit is one of the report's (config/unit_match.h).
#pragma once

#include <map>
#include <string>

#include "base/records.h"
#include "base/status.h"
#include "config/config.h"
#include "config/unit_match.h"
#include "db/queries.h"

namespace marvok {

// The carriers that are not removed, with the configured carrier columns,
// by ID. Its own deadline (deadlines.Carriers), counted from the connect.
Result<EmployeeMap> fetchActiveCarriers(const Config& cfg, const DbDeadlines& deadlines);

// Of `active`, those whose unit is in `units` and who are not in
// `present`; each gets an empty record in employeeActivityMap (no day
// present), so that the report lists them with 0 days. Returns them by ID.
EmployeeMap addAbsentCarriers(const EmployeeMap& active, const UnitSet& units, const EmployeeMap& present);

// Non-removed carriers per unit, for --check's list: units that differ only
// in case or surrounding spaces are counted together under their most
// frequent spelling (trimmed); carriers without a unit are under "".
std::map<std::string, size_t> carriersPerUnit(const EmployeeMap& active);

}  // namespace marvok
