// The e-mail step of the report run: builds the report e-mail and submits it
// to the configured SMTP server, trying again after a failure that may pass
// (see retryFor) up to three times in all, 1 and then 5 minutes apart. With
// smtp.oauth2 each attempt first gets a fresh access token; a token request
// that may pass counts as a failed attempt like any other. Every
// attempt is told in the run log, each wait before another attempt and the
// final outcome (with its cause after a failure) also on the console. A
// failure ends only this step, never the run.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/console_lines.h"
#include "base/host_name.h"
#include "config/config.h"
#include "mail/boundary.h"
#include "mail/message.h"
#include "mail/page_summary.h"
#include "mail/smtp_client.h"
#include "oauth/token_client.h"

namespace marvok {

// Waits `d` on this thread: the production wait between attempts.
void sleepFor(std::chrono::seconds d);

// What the e-mail step takes from its surroundings; a default-constructed
// MailEnv is the production one. Tests replace the parts they control.
struct MailEnv {
  RandomSource Random = secureRandomBytes;                              // for the MIME boundary and the Message-ID
  std::function<std::string()> HostName = machineHostName;              // the Message-ID's domain when sendfrom has none
  ConsoleSink Console;                                                  // the step's console lines; empty: none
  std::function<std::time_t()> Now = [] { return std::time(nullptr); };  // for the Date header
  SmtpTimeouts Timeouts;                                                // each attempt's, step by step
  std::function<void(std::chrono::seconds)> Sleep = sleepFor;           // the waits between attempts
  // The access token for XOAUTH2, fetched before each attempt when smtp.oauth2 is set.
  TokenFetcher FetchToken = [](const OAuth2Config& o, const std::string& mailbox) {
    return fetchAccessToken(o, mailbox, TokenEnv());
  };
  // The run's mail step sends several mails within one time limit: a wait
  // that would end past it is not waited, and the mail ends with its error.
  std::optional<Deadline> StepDeadline;
  // One attempt and no waits: an earlier mail of the run could not reach
  // the server at all, so waiting again would only use up the time.
  bool OneAttempt = false;
  // Where the step's run-log lines go; empty: the run log as they are (a
  // team's mail puts its name before each).
  std::function<void(const std::string&)> Log;
};

// The mail step's one time limit for all its mails (the whole-site report's
// and each distribution entry's). A mail is started only before it; one
// started just before it may take one attempt's time beyond.
inline constexpr std::chrono::minutes kMailStepLimit{90};

// The longest wait a token endpoint's Retry-After may bring in place of the
// planned one; a longer request is logged and the planned wait kept.
inline constexpr std::chrono::seconds kMaxRetryAfter = std::chrono::minutes(5);

// The waits between attempts: one more attempt than waits.
inline constexpr std::chrono::seconds kMailRetryWaits[] = {std::chrono::minutes(1), std::chrono::minutes(5)};

// How the e-mail step ended, after all its attempts.
struct MailOutcome {
  bool Sent = false;
  std::string ConsoleLine;  // the user-facing line, without its line end
  std::string CauseLine;    // after a failed attempt: the line with its cause (printable, cut); else empty
  std::string Error;        // why it was not sent, as logged; empty when sent
  // The last attempt failed on the connection (refused, reset, silent, the
  // name not resolved), not on an answer of the server.
  bool ServerUnreachable = false;
};

// What the page shows besides the report's period and doors.
struct PageExtras {
  std::vector<std::string> DoorsNotFound;  // configured doors the database does not have
  std::optional<PageSummary> Summary;      // report.summary
};

// startDate and endDateInclusive are YYYY-MM-DD; monitoredDoors are the
// configured door names in their configured order; `attachments` are the
// report's files (the CSV, the workbook or both), whose names the page
// gives. Log lines go to the run log, console lines to env.Console; the
// outcome also comes back.
MailOutcome sendEmailWithAttachment(const Config& cfg, const std::string& subject, const std::string& startDate,
                                    const std::string& endDateInclusive, const std::string& customerName,
                                    const std::vector<MailAttachment>& attachments, size_t employeeCount,
                                    const std::vector<std::string>& monitoredDoors, const std::string& partnerName,
                                    const PageExtras& extras = {}, const MailEnv& env = MailEnv());

}  // namespace marvok
