// The carrier details half of fetchActivityAndEmployees: fetches the
// configured carrier columns of the carriers with activity, as display text.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "config/config.h"
#include "db/odbc.h"
#include "base/records.h"

namespace marvok {

// Links each found carrier as Details of its employeeActivityMap record and
// returns the carriers found by ID.
// REQUIRES: `relevantCarrierIDs` is not empty; no cursor of `conn` is open.
Result<EmployeeMap> fetchCarrierDetails(odbc::Connection& conn, const Config& cfg,
                                        const std::vector<std::string>& relevantCarrierIDs,
                                        std::chrono::milliseconds budget);

}  // namespace marvok
