// The carrier details half of fetchActivityAndEmployees: fetches the
// configured carrier columns of the carriers with activity, as display text.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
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

// Reads every row of a carrier statement whose columns are `columns`: each
// row with an objectid becomes an Employee handed to `take`; a row that
// cannot be read or has no objectid is skipped with a warning in the run
// log after `logTag`. Returns the error that ended the rows, if any.
Status forEachCarrier(odbc::Cursor& rows, const std::vector<odbc::Column>& columns, std::string_view logTag,
                      const std::function<void(std::shared_ptr<Employee>)>& take);

}  // namespace marvok
