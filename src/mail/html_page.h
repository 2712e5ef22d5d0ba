// The HTML page of the report e-mail: which period and doors the report
// covers and how to read the attached files (the CSV, the workbook or both).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mail/page_summary.h"

namespace marvok {

// Address of the product logo shown in the page header (PNG, 256 px wide),
// unless report.logourl names another or none.
inline constexpr const char* kLogoURL = "https://www.marvok.com/assets/marvok-logo-256.png";

struct PageInput {
  std::string Subject;
  std::string StartDate;         // YYYY-MM-DD, first day of the report
  std::string EndDateInclusive;  // YYYY-MM-DD, last day of the report
  std::string CustomerName;
  std::string PartnerName;
  std::string CsvFilename;       // empty when no CSV is attached
  std::string WorkbookFilename;  // empty when no workbook is attached
  size_t EmployeeCount = 0;
  std::vector<std::string> MonitoredDoors;  // in configured order
  // Those of MonitoredDoors the database does not have: marked in the list,
  // as the report misses their people.
  std::vector<std::string> DoorsNotFound;
  std::string LogoURL = kLogoURL;        // empty: no image; REQUIRES: https and no '"', '<', '>', space, control
  std::optional<PageSummary> Summary;    // report.summary: the section after the door list
  bool FirstSeenGlobal = false;
  bool ShowLastSeen = false;
  // The report lists every employee of its units, also those without
  // activity (report.includeabsent), rather than only those who came.
  bool AbsentIncluded = false;
};

// The sentence about the period and the number of employees; carries its own
// <strong> markup and is inserted as it is.
std::string reportDescription(const PageInput& in);

// The complete page, UTF-8, ending in "</html>" with no line break after it.
// Customer, partner, door names, logo address and file name are
// HTML-escaped because they come from the configuration file and the
// database; the subject and the description are ours and inserted as they
// are.
std::string buildHtmlPage(const PageInput& in);

}  // namespace marvok
