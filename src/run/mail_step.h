// The run's mail step: the whole-site report to smtp.sendto (when it names
// anyone) and one mail per distribution entry with the report of that
// entry's units, each delivered on its own within one time limit
// (kMailStepLimit). A failure ends only its own mail.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "base/records.h"
#include "base/timepoint.h"
#include "config/config.h"
#include "mail/message.h"
#include "mail/send_email.h"

namespace marvok {

struct MailStepInput {
  const Config* cfg = nullptr;
  std::string subject;            // the whole-site mail's; an entry's adds " (NAME)"
  std::string firstDay, lastDay;  // YYYY-MM-DD, the window's first and last day
  CivilDate startDate, endDateInclusive, today;
  int goback = 0;
  std::time_t created = 0;  // the run's time, for the workbooks
  std::string customerName, partnerName;
  std::vector<std::string> doorsNotFound;  // marked on every mail's page
  // The whole-site report: its files as saved, and the employees it lists.
  const std::vector<MailAttachment>* siteAttachments = nullptr;
  const EmployeeMap* siteEmployees = nullptr;
  // Everyone a team report may list: the carriers with activity and, with
  // report.includeabsent, those of the configured units without.
  const EmployeeMap* employees = nullptr;
  const ActivityMap* activity = nullptr;
};

struct MailStepOutcome {
  int Sent = 0;
  int Failed = 0;
  std::string Console;                // each mail's outcome and cause lines, each ending in "\n", for the event
  std::vector<std::string> NotSent;   // for the closing line: "e-mail to ... not sent", "e-mail NAME to ... not sent"
};

// The attachments of an entry's report: "YYYY-MM-DD-DoorActivityReport-NAME.csv"
// and, for the workbook, "...-NAME.xlsx".
std::string teamReportFileName(const CivilDate& day, const std::string& name, ReportFormat format);

// An entry's console line: "📧 ... (NAME)", "❌ Failed to send email to ...
// (NAME).", "⚠️ E-mail (NAME) attempt ..."; other lines as they are.
std::string withEntryName(const std::string& line, const std::string& name);

// Sends the mails one after the other; the console lines go to env.Console
// as they are known.
MailStepOutcome runMailStep(const MailStepInput& in, const MailEnv& env);

}  // namespace marvok
