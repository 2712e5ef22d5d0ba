#include "run/check_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "base/log.h"
#include "base/records.h"
#include "base/text.h"
#include "base/timepoint.h"
#include "config/unit_match.h"
#include "db/absent_carriers.h"
#include "db/error_hint.h"
#include "db/odbc.h"
#include "db/sql_param.h"
#include "db/statements.h"
#include "mail/recipients.h"
#include "oauth/scrub.h"
#include "report/report_file.h"
#include "report/report_retention.h"
#include "run/check_advice.h"
#include "run/report_run.h"

namespace marvok {

namespace {

// Both helpers fill CheckVerdict by position (Passed, Reason, Advice). Reason and Advice are both
// strings, so swapping those fields in the struct would still compile and exchange the texts.
CheckVerdict pass(std::string reason) { return {true, std::move(reason), ""}; }
CheckVerdict fail(std::string reason, std::string advice) { return {false, std::move(reason), std::move(advice)}; }

// Case matters here: "Login failed" is not found in a text that says "login failed".
bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string quotedList(const std::vector<std::string>& names) {
  std::vector<std::string> quoted;
  for (const auto& n : names) quoted.push_back("'" + n + "'");
  return join(quoted, ", ");
}

// Advice for a database error, after docs/troubleshooting.md.
std::string databaseAdvice(const std::string& error) {
  // Checked before the login: SQL Server fails the login after 4060.
  if (isDatabaseNotOpened(error)) {
    return "Correct Database= in database.connectionstring: that database cannot be opened (the AEOS database is "
           "usually aeosdb), or the login may not open it.";
  }
  if (has(error, "28000") || has(error, "Login failed")) {
    return "Check UID and PWD in database.connectionstring, and that the login may open aeosdb.";
  }
  if (has(error, "STRING_SPLIT")) {
    return "The database runs below compatibility level 130: ask the DBA for "
           "ALTER DATABASE aeosdb SET COMPATIBILITY_LEVEL = 130 (or higher).";
  }
  if (has(error, "permission") || has(error, "[229]")) {
    return "Ask the DBA to grant the login SELECT on dbo.entrance, dbo.eventlog and dbo.carrier of aeosdb.";
  }
  if (has(error, "08001") || has(error, "Unable to connect") || has(error, "08S01")) {
    return "Check Server and Port in database.connectionstring, the firewall, and that the encryption "
           "settings match the server's.";
  }
  return "Look this error up in docs/troubleshooting.md.";
}

// SQL Server compares the door names under the database's collation, which
// usually ignores case and trailing spaces; a configured name counts as
// found when a found name equals it in that sense.
std::string doorKey(const std::string& name) {
  std::string s = name;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Only trailing spaces are dropped, so "Main Gate  " and "main gate" share the key "main gate",
  // while a leading space still makes a different door.
  return lowerUnicode(s);
}

}  // namespace

std::vector<std::string> invalidColumnNames(const std::string& serverError) { return missingColumnNames(serverError); }

CheckVerdict checkDatabaseLogin(const Config& cfg, const DbDeadlines& deadlines) {
  auto conn = odbc::Connection::Open(cfg.Database.ConnectionString);
  if (!conn.ok()) return fail(fmt::format("db connection error: {}", conn.status().message()), databaseAdvice(""));
  // The connection is made at the first statement; this one touches no table.
  auto cursor = conn.value()->Query("SELECT 1 AS connected;", {}, Deadline::After(deadlines.DoorLookup), std::nullopt);
  // A refused login or an unreachable server shows up here rather than after Open, so this error
  // text is the one that selects the advice.
  if (!cursor.ok()) return fail(cursor.status().message(), databaseAdvice(cursor.status().message()));
  return pass("connected and logged in");
}

CheckVerdict checkDoors(const Config& cfg, const DbDeadlines& deadlines, std::vector<std::string>* foundIDs) {
  foundIDs->clear();
  Result<std::vector<std::string>> ids = fetchTargetDoorIDs(cfg, deadlines);
  if (!ids.ok()) {
    const std::string& why = ids.status().message();
    if (has(why, "no doors specified")) return fail(why, "List the door names under 'doors:' in config.yaml.");
    return fail(why, databaseAdvice(why));
  }
  *foundIDs = ids.value();
  std::set<std::string> found;
  for (const auto& [id, name] : targetDoorMap) found.insert(doorKey(name));
  std::vector<std::string> missing;
  for (const auto& name : cfg.Doors) {
    if (!found.count(doorKey(name))) missing.push_back(name);
  }
  if (!missing.empty()) {
    return fail(fmt::format("{} of {} configured doors not found in the database: {}", missing.size(),
                            cfg.Doors.size(), quotedList(missing)),
                "Write each name under 'doors:' exactly as the entrance is named in AEOS; removed entrances "
                "are not found.");
  }
  if (ids.value().size() == cfg.Doors.size()) return pass(fmt::format("all {} configured doors found", cfg.Doors.size()));
  return pass(fmt::format("all {} configured doors found ({} entrances carry those names)", cfg.Doors.size(),
                          ids.value().size()));
}

CheckVerdict checkActivityQuery(const Config& cfg, const std::vector<std::string>& doorIDs, const CivilDate& day,
                                const DbDeadlines& deadlines) {
  // An empty window: the statement is compiled and run with every table and
  // column it names, and no event can fall inside it. Any door ID will do
  // when none was found, as no row is read either way.
  const ZonedTime midnight = reportWindowFor(day, 1).endDateExclusive;
  // Keeps the ID list from being empty, so this check can run even after checkDoors found nothing.
  const std::vector<std::string> ids = doorIDs.empty() ? std::vector<std::string>{"0"} : doorIDs;
  Result<EmployeeMap> r = fetchActivityAndEmployees(cfg, ids, midnight, midnight, deadlines);
  if (!r.ok()) {
    const std::string& why = r.status().message();
    // Missing columns are looked for before the general advice, because the names tell a wrong
    // setting from a wrong database.
    const std::vector<std::string> columns = invalidColumnNames(why);
    if (!columns.empty()) {
      // Only the entrance fields of config.yaml add columns to this statement.
      const bool configured = std::all_of(columns.begin(), columns.end(),
                                          [](const std::string& c) { return c == "location" || c == "siteobjectid"; });
      // Every missing column must be an optional one. With {location, siteobjectid} switching
      // fields off is enough; with location and one other name it would not be, so the database
      // itself is questioned. The test for an empty list above matters, as all_of is true for no
      // elements.
      if (configured) {
        return fail(fmt::format("entrance column {} not found in dbo.entrance", quotedList(columns)),
                    "Set that field to false under 'entrancefields:' in config.yaml.");
      }
      return fail(fmt::format("column {} not found: {}", quotedList(columns), why),
                  "This database does not have the AEOS tables the report reads; check Database in "
                  "database.connectionstring.");
    }
    return fail(why, databaseAdvice(why));
  }
  return pass("the daily activity statement runs (STRING_SPLIT, dbo.eventlog, dbo.entrance)");
}

CheckVerdict checkCarrierQuery(const Config& cfg, const DbDeadlines& deadlines) {
  // The select list is built from the configured fields, so a misspelt field name reaches the
  // server and comes back as an invalid column.
  const std::string sql = carrierSQL(carrierSelectList(cfg.CarrierFields));
  // Shared by the two ways a field can turn out wrong: the server rejects the name, or the result
  // lacks a column of that name.
  const char* advice = "Correct or remove the name under 'carrierfields:' in config.yaml; the names are the "
                       "column names of dbo.carrier.";
  auto conn = odbc::Connection::Open(cfg.Database.ConnectionString);
  if (!conn.ok()) return fail(fmt::format("db connection error: {}", conn.status().message()), databaseAdvice(""));
  // The carriers of an empty window: the run would send an empty list.
  auto cursor = conn.value()->Query(sql, {SqlParam::Text("")}, Deadline::After(deadlines.Carrier), std::nullopt);
  if (!cursor.ok()) {
    // The prefix does no harm to the column search below, which finds its phrase anywhere in the
    // text.
    const std::string why = fmt::format("db query error fetching carriers: {}", cursor.status().message());
    const std::vector<std::string> columns = invalidColumnNames(why);
    if (!columns.empty()) {
      return fail(fmt::format("carrier column {} not found in dbo.carrier", quotedList(columns)), advice);
    }
    return fail(why, databaseAdvice(why));
  }
  auto columns = cursor.value()->Columns();
  if (!columns.ok()) {
    const std::string why = fmt::format("error getting carrier columns: {}", columns.status().message());
    return fail(why, databaseAdvice(why));
  }
  // Every configured field must come back as a column of its own name.
  std::set<std::string> returned;
  // Lowercased here and in the lookup below, so a field written as LastName matches a returned
  // column lastname.
  for (const auto& c : columns.value()) returned.insert(lowerUnicode(c.name));
  std::vector<std::string> missing;
  size_t fields = 0;
  for (const auto& [name, on] : cfg.CarrierFields) {
    // Fields switched off are not expected back, and objectid is neither checked nor counted. With
    // objectid and one other field on and a third off, the success message speaks of 1 column.
    if (!on || lowerUnicode(name) == "objectid") continue;
    ++fields;
    if (!returned.count(lowerUnicode(name))) missing.push_back(name);
  }
  if (!missing.empty()) {
    return fail(fmt::format("carrier column {} not returned by dbo.carrier", quotedList(missing)), advice);
  }
  return pass(fmt::format("the carrier statement runs with all {} configured carrier columns", fields));
}

namespace {

// The grant alone decides the provider: any grant other than ServiceAccount gets the Microsoft
// texts.
bool isGoogle(const OAuth2Config& o) { return o.Grant == OAuth2Grant::ServiceAccount; }

// Used both when the token request is refused and when the mail server refuses the token, so the
// text has to cover application permission and mailbox rights alike.
constexpr const char* kMicrosoftRights =
    "Microsoft 365: give the app registration the application permission SMTP.SendAsApp (Office 365 Exchange "
    "Online) with admin consent, register its service principal in Exchange Online (New-ServicePrincipal) and give "
    "it rights on the sending mailbox (Add-MailboxPermission), and allow SMTP AUTH for that mailbox.";
constexpr const char* kGoogleDelegation =
    "Google: in the Admin console (Security > API controls > Domain-wide delegation) add the service account's "
    "client ID with the scope https://mail.google.com/, and make smtp.smtpuser a mailbox of that domain.";

// Advice for a failed token request, by the endpoint's error code.
std::string tokenAdvice(const OAuth2Config& o, const TokenError& e) {
  const bool google = isGoogle(o);
  if (e.Code == "invalid_client") {
    return google ? "Google refused the service account's key: create a new JSON key for the service account and "
                    "point smtp.oauth2.serviceaccountkey at it."
                  : "The token endpoint refused the application's credential: check smtp.oauth2.clientid and that "
                    "the client secret has not expired, or that the certificate is the one uploaded to the app "
                    "registration (Certificates & secrets); the AADSTS code above says which.";
  }
  if (e.Code == "unauthorized_client") return google ? kGoogleDelegation : kMicrosoftRights;
  if (e.Code == "invalid_scope") {
    return google ? "Leave smtp.oauth2.scope out (https://mail.google.com/) and delegate that scope to the service "
                    "account's client ID (domain-wide delegation)."
                  : "Leave smtp.oauth2.scope out (https://outlook.office365.com/.default) and grant the application "
                    "permission SMTP.SendAsApp with admin consent.";
  }
  if (e.Code == "invalid_grant") {
    return google ? std::string(kGoogleDelegation) + " Check also that this machine's clock is right."
                  : "Check smtp.oauth2.tokenurl (the tenant) and that this machine's clock is right.";
  }
  if (has(e.Message, "certificate file") || has(e.Message, "certificate '")) {
    return "Point smtp.oauth2.certificate at a PEM file holding the certificate and its unencrypted private key, "
           "readable by the account that runs the report.";
  }
  if (has(e.Message, "service account key file")) {
    return "Point smtp.oauth2.serviceaccountkey at the service account's JSON key file as Google issued it, "
           "readable by the account that runs the report.";
  }
  if (has(e.Message, "certificate not trusted")) return certificateAdvice();
  if (has(e.Message, "refused the credentials (HTTP 407")) {
    return "The proxy refused its login: give its user and password in https_proxy "
           "(http://user:password@proxy:port) for the account that runs the report.";
  }
  if (has(e.Message, ": lookup ") && !e.MayPass) {
    return "That host name does not exist: check smtp.oauth2.tokenurl (or the key file's token_uri) and the proxy "
           "setting for a typing error.";
  }
  if (e.MayPass || e.Code.empty()) {
    return "Check that this machine reaches the token endpoint's host on port 443 (firewall), or set https_proxy "
           "for the account that runs the report.";
  }
  return google ? kGoogleDelegation : kMicrosoftRights;
}

}  // namespace

CheckVerdict checkMailServer(const Config& cfg, const SmtpTimeouts& limits, const TokenFetcher& fetchToken) {
  const std::vector<std::string> recipients = splitRecipients(cfg.SMTP.SendTo);
  if (recipients.empty() && cfg.Distribution.empty()) {
    return fail("No valid recipients configured.", "Put at least one address in smtp.sendto; separate several with ';'.");
  }
  const std::string address = fmt::format("{}:{}", cfg.SMTP.Host, cfg.SMTP.Port);
  const OAuth2Config& oauth = cfg.SMTP.OAuth2;
  SmtpLogin login{cfg.SMTP.Host, cfg.SMTP.Port, cfg.SMTP.User, cfg.SMTP.Pass, "", oauth.Enabled};
  if (oauth.Enabled) {
    TokenResult token = fetchToken(oauth, cfg.SMTP.User);
    if (!token.ok()) {
      const TokenError& e = token.error();
      return fail(fmt::format("token endpoint: {}{}", e.Message, e.Code.empty() ? "" : " [" + e.Code + "]"),
                  tokenAdvice(oauth, e));
    }
    login.BearerToken = token.value().Value;
  }
  // With a distribution every list's addresses are asked about: MAIL FROM
  // and RCPT TO per list, RSET after each, never DATA.
  std::vector<std::vector<std::string>> lists;
  std::vector<std::string> listNames;
  if (!recipients.empty()) {
    lists.push_back(recipients);
    listNames.push_back("smtp.sendto");
  }
  for (const DistributionEntry& e : cfg.Distribution) {
    lists.push_back(splitRecipients(e.SendTo));
    listNames.push_back("distribution entry '" + e.Name + "'");
  }
  std::vector<std::vector<RecipientAnswer>> answers;
  Result<SmtpProbe> probe = cfg.Distribution.empty()
                                ? probeMailServer(login, limits)
                                : probeRecipients(login, cfg.SMTP.SendFrom, lists, limits, &answers);
  if (!probe.ok()) {
    const std::string why = scrubSecrets(probe.status().message(), {login.BearerToken});
    std::string advice = "Look this error up in docs/troubleshooting.md.";
    if (has(why, "certificate")) {
      advice = certificateAdvice();
    } else if (has(why, "does not offer XOAUTH2")) {
      advice = "This server does not take OAuth 2.0 sign-in: Microsoft 365 is smtp.office365.com and Google "
               "smtp.gmail.com, both on port 587.";
    } else if (has(why, "without sign-in")) {
      advice = "The relay offered no STARTTLS: switch TLS on for the connector or relay (Microsoft 365's connector "
               "endpoint on port 25 offers it).";
    } else if (has(why, "doesn't support AUTH")) {
      advice = cfg.SMTP.User.empty() && !oauth.Enabled
                   ? "The server offered no login; leave smtpuser out to send through a relay without sign-in."
                   : "The server offered no login (often: port 25 instead of 587); use the submission port, or "
                     "leave smtpuser out if this is a relay that takes mail without sign-in.";
    } else if (has(why, "refused EHLO")) {
      advice = "The server offers neither STARTTLS nor a login, or something on the way answers in its name; use "
               "the submission port (587) with STARTTLS.";
    } else if (has(why, "unencrypted connection")) {
      advice = "The server did not offer STARTTLS, so the password was not sent; use the submission port with "
               "STARTTLS.";
    } else if (oauth.Enabled && (why.rfind("53", 0) == 0 || why.rfind("454", 0) == 0)) {
      advice = isGoogle(oauth) ? kGoogleDelegation : kMicrosoftRights;
    } else if (why.rfind("53", 0) == 0 || why.rfind("454", 0) == 0) {
      advice = "The server refused the login: check smtpuser and smtppass.";
    } else if (has(why, "connect to") || has(why, "timed out")) {
      advice = "Check smtphost and smtpport, and that this machine may reach the mail server (firewall).";
    }
    return fail(fmt::format("{}{}: {}", oauth.Enabled ? "mail server " : "", address, why), advice);
  }
  std::string how;
  const bool relay = cfg.SMTP.User.empty() && !oauth.Enabled;
  const std::string signIn = oauth.Enabled ? fmt::format("XOAUTH2 sign-in of '{}' with a fresh token accepted",
                                                         cfg.SMTP.User)
                                           : fmt::format("login of '{}' accepted", cfg.SMTP.User);
  if (relay) {
    how = probe.value().Encrypted ? "STARTTLS with a trusted certificate, no sign-in (relay)"
                                  : "no STARTTLS offered (local server), no sign-in (relay)";
  } else if (!probe.value().Authenticated) {
    how = "EHLO refused, HELO accepted (a server on this machine); a run sends without TLS and without login";
  } else if (probe.value().Encrypted) {
    how = "STARTTLS with a trusted certificate, " + signIn;
  } else {
    how = "no STARTTLS offered (local server), " + signIn;
  }
  if (cfg.Distribution.empty()) return pass(fmt::format("{}: {}; no mail sent", address, how));
  std::vector<std::string> refused;
  size_t asked = 0;
  for (size_t i = 0; i < answers.size(); ++i) {
    for (const RecipientAnswer& a : answers[i]) {
      ++asked;
      if (!a.Accepted) refused.push_back(fmt::format("'{}' ({}): {}", a.Address, listNames[i], a.Reply));
    }
  }
  if (!refused.empty()) {
    return fail(fmt::format("{}: {} of {} addresses refused: {}", address, refused.size(), asked, join(refused, "; ")),
                "Correct the address in config.yaml (smtp.sendto or the distribution entry named), or ask the mail "
                "server's administrator why it refuses it.");
  }
  return pass(fmt::format("{}: {}; RCPT TO accepted for all {} addresses of {} lists (an accepted address may still "
                          "not be delivered); no mail sent",
                          address, how, asked, lists.size()));
}

namespace {

// Levenshtein distance over code points of the folded names.
size_t editDistance(const std::string& a, const std::string& b) {
  auto points = [](const std::string& s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
      char32_t cp = 0;
      const size_t n = decodeUTF8(s, i, &cp);
      out.push_back(n ? cp : static_cast<unsigned char>(s[i]));
      i += n ? n : 1;
    }
    return out;
  };
  const std::vector<char32_t> x = points(a), y = points(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

}  // namespace

std::string closestUnit(const std::string& configured, const std::vector<std::string>& found) {
  std::string best;
  size_t bestDistance = 0;
  const std::string key = unitKey(configured);
  for (const std::string& name : found) {
    if (unitKey(name).empty()) continue;
    const size_t d = editDistance(key, unitKey(name));
    if (best.empty() || d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

CheckVerdict checkUnits(const Config& cfg, const DbDeadlines& deadlines, std::vector<std::string>* listLines) {
  listLines->clear();
  Result<EmployeeMap> active = fetchActiveCarriers(cfg, deadlines);
  if (!active.ok()) {
    const std::string& why = active.status().message();
    const std::vector<std::string> columns = invalidColumnNames(why);
    if (!columns.empty()) {
      return fail(fmt::format("carrier column {} not found in dbo.carrier", quotedList(columns)),
                  "Correct or remove the name under 'carrierfields:' in config.yaml; the names are the column names "
                  "of dbo.carrier.");
    }
    return fail(why, databaseAdvice(why));
  }
  const std::map<std::string, size_t> perUnit = carriersPerUnit(active.value());
  std::vector<std::string> found;
  for (const auto& [unit, n] : perUnit) {
    listLines->push_back(fmt::format("   {}: {} carrier{}", unit.empty() ? std::string("(no unit)") : "'" + unit + "'",
                                     n, n == 1 ? "" : "s"));
    if (!unit.empty()) found.push_back(unit);
  }
  const UnitSet existing(found);
  // Each configured name once, with the line it is first written on.
  std::vector<std::pair<std::string, int>> configured;
  std::set<std::string> seen;
  auto add = [&](const std::vector<std::string>& units, const std::vector<int>& lines) {
    for (size_t i = 0; i < units.size(); ++i)
      if (seen.insert(unitKey(units[i])).second) configured.emplace_back(units[i], i < lines.size() ? lines[i] : 0);
  };
  add(cfg.Report.Units, cfg.Report.UnitLines);
  for (const DistributionEntry& e : cfg.Distribution) add(e.Units, e.UnitLines);
  std::vector<std::string> missing;
  for (const auto& [unit, line] : configured) {
    if (existing.contains(unit)) continue;
    const std::string closest = closestUnit(unit, found);
    missing.push_back(fmt::format("'{}' (line {}{})", unit, line,
                                  closest.empty() ? std::string(", no unit exists") : ", closest: '" + closest + "'"));
  }
  const std::string counted = fmt::format("{} units among {} carriers that are not removed", found.size(),
                                          active.value().size());
  if (!missing.empty()) {
    return fail(fmt::format("{}; {} of {} configured units match no carrier: {}", counted, missing.size(),
                            configured.size(), join(missing, ", ")),
                "Write each unit as the carrier table has it (case and surrounding spaces do not matter); the units "
                "found are listed below.");
  }
  return pass(fmt::format("{}; all {} configured units found", counted, configured.size()));
}

CheckVerdict checkWorkDir(const std::string& workDir, const CivilDate& day) {
  std::error_code ec;
  // Used only in the success message; the write checks below take workDir as given. The error_code
  // form does not throw, and on failure the configured path is shown unchanged.
  std::string shown = std::filesystem::absolute(workDir, ec).lexically_normal().string();
  if (ec) shown = workDir;
  // Normalising "/var/reports/." leaves "/var/reports/", which is shown without its last slash;
  // the size test keeps the root "/" whole.
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  const char* advice = workDirAdvice();
  // Tests the very name that a report of this day gets, so a problem with that one file is noticed
  // too.
  const std::string report = inWorkDir(workDir, reportFileName(day));
  if (Status s = checkReportWritable(report); !s.ok()) return fail(s.message(), advice);
  if (Status s = checkLogFileWritable(inWorkDir(workDir, kLogFileName)); !s.ok()) return fail(s.message(), advice);
  return pass(fmt::format("a report and the run log can be written in {}", shown));
}

std::string oldReportsLine(const Config& cfg, const std::string& workDir, const CivilDate& day, bool dateGiven) {
  // An unset value means that nothing is ever deleted, and it must be ruled out before the
  // dereference below.
  if (!cfg.Report.KeepDays) return "Old reports: report.keepdays is not set; every report is kept.";
  const int64_t keep = *cfg.Report.KeepDays;
  const std::string which = dateGiven ? fmt::format("the run with --date {}", formatDate(day)) : "a run today";
  // Built before the search, so that the cut-off date and the setting appear in the error text as
  // well.
  const std::string rule =
      fmt::format("dated before {}; report.keepdays: {}", formatDate(firstDayKept(day, keep)), keep);
  Result<OldReports> old = findOldReports(workDir, day, keep);
  // A failed search becomes a warning in the line itself, since the caller gets no verdict to act
  // on.
  if (!old.ok()) return fmt::format("⚠️ Old reports: {} ({})", old.status().message(), rule);
  const size_t n = old.value().Names.size();
  // The count reads "none" for 0, "1 report" for 1 and "3 reports" for 3.
  std::string line = fmt::format("Old reports: {} deletes {} ({}).", which,
                                 n == 0 ? std::string("none") : fmt::format("{} report{}", n, n == 1 ? "" : "s"),
                                 rule);
  if (old.value().NotFiles > 0) {
    // This n hides the report count above; it counts the entries that are not regular files.
    const int n = old.value().NotFiles;
    line += fmt::format(" {} {} named like an old report left alone: not a regular file.", n, n == 1 ? "entry" : "entries");
  }
  return line;
}

}  // namespace marvok
