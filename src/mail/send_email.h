// The e-mail step of the report run: builds the report e-mail and submits it
// to the configured SMTP server, reporting the outcome in the run log and on
// the console. A failure ends only this step, never the run.
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "config/config.h"
#include "mail/boundary.h"
#include "mail/smtp_client.h"

namespace marvok {

// What the e-mail step takes from its surroundings; a default-constructed
// MailEnv is the production one. Tests replace the parts they control.
struct MailEnv {
  RandomSource Random = secureRandomBytes;                              // for the MIME boundary
  std::function<std::time_t()> Now = [] { return std::time(nullptr); };  // for the Date header
  SmtpTimeouts Timeouts;
};

// startDate and endDateInclusive are YYYY-MM-DD; monitoredDoors are the
// configured door names in their configured order. Log lines go to the run
// log, the user-facing outcome line to `console`. Returns whether the server
// accepted the message.
bool sendEmailWithAttachment(const Config& cfg, const std::string& subject, const std::string& startDate,
                             const std::string& endDateInclusive, const std::string& customerName,
                             const std::string& csvData, const std::string& csvFilename, size_t employeeCount,
                             const std::vector<std::string>& monitoredDoors, const std::string& partnerName,
                             std::ostream& console, const MailEnv& env = MailEnv());

}  // namespace marvok
