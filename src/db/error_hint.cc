/*
 * Works on the text of a database error alone and keeps no state. databaseErrorHint first asks
 * whether the database could be opened at all, and if not, that advice is the whole answer.
 * Otherwise the column names found in the text are looked up among the enabled carrier fields,
 * then the entrance fields, and each match adds one hint.
 */
#include "db/error_hint.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"

namespace marvok {

namespace {

// A linear search keeps the names in the order first seen. The comparison is exact, so spellings
// that differ in case are kept as two names.
void addOnce(std::vector<std::string>* names, std::string name) {
  if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(std::move(name));
}

bool hasNoCase(const std::string& text, std::string_view part) {
  return lowerUnicode(text).find(lowerUnicode(part)) != std::string::npos;
}

// The configured field of `fields` (enabled) that `column` names, as written
// in the file; "" when none does.
std::string configuredField(const std::map<std::string, bool>& fields, const std::string& column) {
  // The map is walked in key order, so of two enabled names that differ only in case the first in
  // that order is returned.
  for (const auto& [name, on] : fields)
    if (on && lowerUnicode(name) == lowerUnicode(column)) return name;
  return "";
}

}  // namespace

std::vector<std::string> missingColumnNames(const std::string& serverError) {
  std::vector<std::string> names;
  static constexpr std::string_view kSqlServer = "Invalid column name '";
  for (size_t at = serverError.find(kSqlServer); at != std::string::npos; at = serverError.find(kSqlServer, at)) {
    at += kSqlServer.size();
    // The name ends at a quote followed by a full stop, so an apostrophe inside a name does not
    // cut it short.
    const size_t end = serverError.find("'.", at);
    if (end == std::string::npos) break;
    addOnce(&names, serverError.substr(at, end - at));
    at = end;
  }
  // column c.costcenter does not exist / column "costcenter" does not exist
  static constexpr std::string_view kOther = "column ";
  static constexpr std::string_view kOtherEnd = " does not exist";
  // Anchored on the ending and searched backwards to the nearest "column ". In "column
  // c.costcenter does not exist" the ending is at 19 and the start at 0, which leaves the 12
  // characters "c.costcenter".
  for (size_t end = serverError.find(kOtherEnd); end != std::string::npos; end = serverError.find(kOtherEnd, end + 1)) {
    const size_t start = serverError.rfind(kOther, end);
    if (start == std::string::npos) continue;
    std::string name = serverError.substr(start + kOther.size(), end - start - kOther.size());
    // A space means that the words between are a phrase and not one name, so nothing is taken from
    // them.
    if (name.empty() || name.find(' ') != std::string::npos) continue;
    // The alias goes before the quotes: c."costcenter" becomes "costcenter" in quotes, and the
    // next step then strips those.
    if (const size_t dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    if (name.size() >= 2 && (name.front() == '"' || name.front() == '[')) name = name.substr(1, name.size() - 2);
    addOnce(&names, name);
  }
  return names;
}

bool isDatabaseNotOpened(const std::string& serverError) {
  if (serverError.find("[4060]") != std::string::npos || serverError.find("[911]") != std::string::npos) return true;
  if (hasNoCase(serverError, "Cannot open database")) return true;
  const size_t db = lowerUnicode(serverError).find("database ");
  // Looks only from "database " onwards, so a message about a missing column that mentions no
  // database does not count.
  return db != std::string::npos && hasNoCase(serverError.substr(db), "does not exist");
}

std::string databaseErrorHint(const std::string& serverError, const Config& cfg) {
  if (isDatabaseNotOpened(serverError)) {
    return "the database named by Database= in database.connectionstring cannot be opened: correct the name (the "
           "AEOS database is usually aeosdb), and make sure that the login may open it";
  }
  std::vector<std::string> hints;
  for (const std::string& column : missingColumnNames(serverError)) {
    // Carrier fields are asked first, so a column enabled in both maps gets only the carrier hint.
    if (const std::string f = configuredField(cfg.CarrierFields, column); !f.empty()) {
      hints.push_back(fmt::format("the carrier field '{}' under 'carrierfields:' is not a column of dbo.carrier: "
                                  "correct its name or set it to false",
                                  f));
    } else if (const std::string e = configuredField(cfg.EntranceFields, column); !e.empty()) {
      hints.push_back(fmt::format("the entrance field '{}' under 'entrancefields:' is not a column of "
                                  "dbo.entrance: set it to false",
                                  e));
    }
  }
  return join(hints, "; ");
}

}  // namespace marvok
