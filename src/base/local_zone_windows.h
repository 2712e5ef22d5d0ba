// The Windows local-zone computations as functions of a zone's rules, so that
// tests can hand in the rules of any zone; toLocal and localMidnight apply them
// to the machine's own zone setting.
#pragma once

#include <windows.h>

#include <ctime>
#include <functional>

#include "base/timepoint.h"

namespace marvok {

// Fills *tz with the zone's rules for `year`; false when there are none
// (the zone is then taken as UTC).
using ZoneRules = std::function<bool(int year, TIME_ZONE_INFORMATION* tz)>;

// The rules of the machine's time-zone setting, with the daylight-saving
// dates of the year in question.
bool machineZoneRules(int year, TIME_ZONE_INFORMATION* tz);

ZonedTime toLocalUnder(std::time_t t, const ZoneRules& rules);
ZonedTime localMidnightUnder(const CivilDate& d, const ZoneRules& rules);

}  // namespace marvok
