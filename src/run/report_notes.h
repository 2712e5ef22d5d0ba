// The console's warnings about what the report misses, and the page's
// figures from the report's summary: small pure helpers of the report run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/records.h"
#include "mail/page_summary.h"
#include "report/report_summary.h"

namespace marvok {

// The warning for configured doors the database does not have; none when
// every door was found.
std::optional<std::string> doorsNotFoundWarning(const std::vector<std::string>& missing);

// The warning for carriers with activity in the window but no details
// (removed, or not in the carrier table): the report leaves them out. At
// most `maxIds` IDs are named, in order. None when every carrier has details.
std::optional<std::string> carriersLeftOutWarning(const ActivityMap& activity, size_t maxIds = 10);

// The page's Summary section figures, as summarizeReport counted them.
PageSummary pageSummaryOf(const ReportSummary& s);

}  // namespace marvok
