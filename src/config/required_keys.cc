/*
 * Checks a fixed table of required keys against the decoded Config and words a hint for those that
 * are missing. ConfigNotes::keyLines is searched by full path first and by section name second,
 * which tells apart a key that stands empty, a key absent from an existing section, and an absent
 * section.
 */
#include "config/required_keys.h"

#include <fmt/format.h>

#include <set>

namespace marvok {

namespace {

struct Required {
  const char* path;     // "smtp.sendto"
  const char* example;  // a value as it would be written
  bool missing;
};

}  // namespace

std::vector<std::string> missingKeyHints(const Config& cfg, const ConfigNotes& notes) {
  const Required keys[] = {
      {"database.connectionstring", "'Driver=FreeTDS;Server=...;Database=aeosdb;UID=...;PWD=...'",
       cfg.Database.ConnectionString.empty()},
      {"smtp.smtphost", "mail.example.com", cfg.SMTP.Host.empty()},
      {"smtp.smtpport", "587", cfg.SMTP.Port == 0},
      {"smtp.sendfrom", "reports@example.com", cfg.SMTP.SendFrom.empty()},
      {"smtp.sendto", "\"manager@example.com; hr@example.com\"", cfg.SMTP.SendTo.empty()},
  };
  std::vector<std::string> hints;
  std::set<std::string> sectionsNamed;
  for (const Required& k : keys) {
    // An empty connection string leaves exactly one hint: its own is pushed first, then the next
    // missing key ends the loop.
    if (!k.missing) continue;
    // The connection string is judged first, alone: the others wait for it.
    if (!hints.empty() && cfg.Database.ConnectionString.empty()) break;
    const std::string path = k.path;
    const std::string section = path.substr(0, path.find('.'));
    const std::string key = path.substr(path.find('.') + 1);
    const auto line = notes.keyLines.find(path);
    if (line != notes.keyLines.end()) {
      hints.push_back(fmt::format("line {}: {} is empty{}: give it a value, e.g. {}: {}", line->second, path,
                                  key == "smtpport" ? " or 0" : "", key, k.example));
      continue;
    }
    const auto sectionLine = notes.keyLines.find(section);
    if (sectionLine != notes.keyLines.end()) {
      hints.push_back(fmt::format("line {}: {} is missing: add it under '{}:', indented as the other keys there, "
                                  "e.g. {}: {}",
                                  sectionLine->second, path, section, key, k.example));
    } else if (sectionsNamed.insert(section).second) {
      // Reached once per section, so a file without smtp gets one hint naming its four keys, not
      // four hints.
      hints.push_back(fmt::format("the '{}:' section is missing: add it with {} under it "
                                  "(packaging/config.sample.yaml shows every key)",
                                  section, section == "smtp" ? "smtphost, smtpport, sendfrom and sendto"
                                                             : "connectionstring"));
    }
  }
  return hints;
}

}  // namespace marvok
