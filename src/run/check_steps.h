// The single checks of marvok-report --check. Each runs the production
// code path it stands for (the run's queries and statement builders, the
// mail client's session opening, the report file's temporary file) and
// turns the outcome into one verdict with a short reason and, for a
// failure, one line of advice.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "base/timepoint.h"
#include "config/config.h"
#include "db/queries.h"
#include "mail/smtp_client.h"
#include "oauth/token_client.h"

namespace marvok {

struct CheckVerdict {
  bool Passed = false;
  std::string Reason;  // never a secret
  std::string Advice;  // for a failure: what to do about it
};

// Connects and logs in with the configured connection string.
CheckVerdict checkDatabaseLogin(const Config& cfg, const DbDeadlines& deadlines);

// The door lookup; fails naming every configured door that was not found.
// *foundIDs receives the IDs that were.
CheckVerdict checkDoors(const Config& cfg, const DbDeadlines& deadlines, std::vector<std::string>* foundIDs);

// The activity statement over the empty window [midnight, midnight) of `day`.
CheckVerdict checkActivityQuery(const Config& cfg, const std::vector<std::string>& doorIDs, const CivilDate& day,
                                const DbDeadlines& deadlines);

// The carrier statement for the carriers of an empty window; names every
// configured carrier column the table does not have. Reads no rows.
CheckVerdict checkCarrierQuery(const Config& cfg, const DbDeadlines& deadlines);

// Connect, EHLO, STARTTLS, AUTH as a submission would, then QUIT. With
// smtp.oauth2 a token is fetched first and the sign-in is XOAUTH2; a failure
// names the step (token endpoint or mail server) and the provider's code.
CheckVerdict checkMailServer(const Config& cfg, const SmtpTimeouts& limits, const TokenFetcher& fetchToken);

// The units of the carriers that are not removed, each with its count, as
// `listLines` ("   'Sales': 3 carriers"); fails naming every configured unit
// (report.units and the distribution's) that matches no carrier, with the
// closest unit that exists. The statement is the one a run reads the
// carriers without activity with.
CheckVerdict checkUnits(const Config& cfg, const DbDeadlines& deadlines, std::vector<std::string>* listLines);

// Of `found`, the unit name closest to `configured` (fewest letters to
// change, case folded); the first in `found` on a tie; "" when none.
std::string closestUnit(const std::string& configured, const std::vector<std::string>& found);

// A report of `day` and the run log could be written in `workDir`; leaves no file.
CheckVerdict checkWorkDir(const std::string& workDir, const CivilDate& day);

// What a run on `day` would do with the old reports in `workDir`: the
// console line of the check (not counted as a check: nothing there can fail
// the set-up).
std::string oldReportsLine(const Config& cfg, const std::string& workDir, const CivilDate& day, bool dateGiven);

// The columns the server's error names as not existing, in either wording
// ("Invalid column name '...'.", "column c.x does not exist").
std::vector<std::string> invalidColumnNames(const std::string& serverError);

}  // namespace marvok
