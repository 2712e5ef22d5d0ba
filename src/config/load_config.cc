/*
 * Opens the YAML configuration file, has the decoder turn it into a Config and refuses one that
 * lacks the connection string or the mail settings needed for delivery. Control runs in one
 * direction: open, decode, work out hints, check the database, check SMTP, clear the hints; the
 * first failure returns and leaves its hints in the caller's notes. Open and decode failures are
 * wrapped with the file name and keep the original status as their cause, while the two validation
 * errors are plain texts. The summary functions take a decoded configuration and write it to the
 * run log, with fixed text in place of the connection string and the client secret.
 */
#include "config/load_config.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/log.h"
#include "base/text.h"
#include "config/config_dir_advice.h"
#include "config/required_keys.h"

namespace marvok {

namespace {

// The directory in which `filename` was looked for, absolute.
std::string directoryOf(const std::string& filename) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(std::filesystem::u8path(filename), ec);
  // When the path cannot be made absolute, the hint shows the name as the caller gave it instead
  // of failing, since the text is only advice.
  if (ec) return filename;
  const std::u8string dir = p.parent_path().u8string();
  // In C++20 u8string() holds char8_t, which does not convert to std::string, so the UTF-8 bytes
  // are copied over one by one.
  return std::string(dir.begin(), dir.end());
}

}  // namespace

Result<Config> loadConfig(const std::string& filename, ConfigNotes* notes) {
  ConfigNotes ignored;
  if (!notes) notes = &ignored;
  logToFile(fmt::format("  [loadConfig] Attempting to open config file: {}", filename));
  std::ifstream file(filename, std::ios::binary);
  if (!file) {
    // errno is copied at once, because the formatting and logging below may make calls that
    // overwrite it.
    const int openError = errno;
    // Only a missing file earns the working-directory hint; a file that exists but may not be read
    // gives just the system's error text.
    if (openError == ENOENT) {
      notes->hints.push_back(fmt::format("there is no config.yaml in the working directory {}: {}",
                                         directoryOf(filename), configDirAdvice()));
    }
    const Status cause = Status::Error(fmt::format("open {}: {}", filename, std::strerror(openError)));
    logToFile(fmt::format("  [loadConfig] ❌ Error opening file: {}", cause.message()));
    return Status::Wrap(fmt::format("error opening config file '{}': {}", filename, cause.message()), cause);
  }
  logToFile(fmt::format("  [loadConfig] File {} opened successfully.", filename));
  logToFile("  [loadConfig] Decoding YAML content...");
  Result<Config> decoded = decodeConfig(file, notes);
  if (!decoded.ok()) {
    const Status& cause = decoded.status();
    logToFile(fmt::format("  [loadConfig] ❌ Error decoding YAML: {}", cause.message()));
    return Status::Wrap(fmt::format("error decoding config YAML from '{}': {}", filename, cause.message()), cause);
  }
  logToFile("  [loadConfig] YAML decoded successfully.");
  Config cfg = std::move(decoded).value();
  // The hints are worked out before the checks, so that either refusal below already carries them;
  // a configuration that passes has them cleared again at the end.
  notes->hints = missingKeyHints(cfg, *notes);
  if (cfg.Database.ConnectionString.empty()) {
    logToFile("  [loadConfig] ❌ Validation Error: Database connection string is missing.");
    return Status::Error("database 'connectionstring' missing in config");
  }
  // With team reports the whole-site report may go to nobody: only the
  // entries' mails are sent then.
  const bool sendToNeeded = cfg.Distribution.empty();
  // A port of 0 counts as missing, whether the key is absent or 0 was written. An empty sendto is
  // accepted only when there are distribution entries to mail to.
  if (cfg.SMTP.Host.empty() || cfg.SMTP.SendFrom.empty() || (sendToNeeded && cfg.SMTP.SendTo.empty()) ||
      cfg.SMTP.Port == 0) {
    logToFile(
        "  [loadConfig] ❌ Validation Error: One or more required SMTP fields (host, port, sendfrom, sendto) are "
        "missing.");
    return Status::Error("required SMTP fields (host, port, sendfrom, sendto) missing in config");
  }
  notes->hints.clear();
  logToFile("  [loadConfig] Config loaded and basic validation passed.");
  return cfg;
}

namespace {
// Prints only the names switched on. A map whose entries are all false reads the same in the log
// as an empty one: "(None)".
void logEnabled(const std::map<std::string, bool>& fields) {
  bool any = false;
  for (const auto& [name, on] : fields) {  // std::map: ascending byte order
    if (!on) continue;
    logToFile(fmt::format("  - {}", name));
    any = true;
  }
  if (!any) logToFile("  (None)");
}
}  // namespace

std::string describeOAuth2(const OAuth2Config& o) {
  std::string credential;
  switch (o.Grant) {
    case OAuth2Grant::ClientSecret: credential = "client secret (not shown)"; break;
    case OAuth2Grant::Certificate: credential = "certificate " + o.Certificate; break;
    case OAuth2Grant::ServiceAccount: credential = "service account key file " + o.ServiceAccountKey; break;
  }
  std::string out = "OAuth 2.0 (XOAUTH2) with " + credential;
  // Client ID and token endpoint are left out when empty, as with a service account key that was
  // configured without them; the scope is appended in every case.
  if (!o.ClientID.empty()) out += ", client ID " + o.ClientID;
  if (!o.TokenURL.empty()) out += ", token endpoint " + o.TokenURL;
  return out + ", scope " + o.Scope;
}

void logConfigSummary(const Config& cfg) {
  const auto tf = [](bool b) { return b ? "true" : "false"; };
  logToFile("--- Configuration Summary ---");
  logToFile(" Database Connection: Set (details omitted)");
  logToFile(fmt::format(" Query GoBackDays: {}", cfg.Query.GoBackDays));
  logToFile(fmt::format(" Query RequiredDays: {}", cfg.Query.RequiredDays));
  logToFile(fmt::format(" Query ShowDoors: {}", tf(cfg.Query.ShowDoors)));
  logToFile(fmt::format(" Query ShowAvgFirstSeen: {}", tf(cfg.Query.ShowAvgFirstSeen)));
  logToFile(fmt::format(" Query ShowLastSeen: {}", tf(cfg.Query.ShowLastSeen)));
  logToFile(fmt::format(" Query FirstSeenGlobal: {}", tf(cfg.Query.FirstSeenGlobal)));
  logToFile(fmt::format(" Doors to Monitor ({}): {}", cfg.Doors.size(), join(cfg.Doors, ", ")));
  logToFile(fmt::format(" SMTP Host: {}", cfg.SMTP.Host));
  logToFile(fmt::format(" SMTP Port: {}", cfg.SMTP.Port));
  logToFile(fmt::format(" SMTP User: {}", cfg.SMTP.User));
  logToFile(fmt::format(" SMTP SendFrom: {}", cfg.SMTP.SendFrom));
  logToFile(fmt::format(" SMTP SendTo: {}", cfg.SMTP.SendTo));
  logToFile(cfg.Report.KeepDays ? fmt::format(" Report KeepDays: {}", *cfg.Report.KeepDays)
                                : std::string(" Report KeepDays: (not set: reports are kept)"));
  logToFile(" Report Formats: " + describeFormats(cfg.Report.Formats));
  // Three states are told apart: no value means the product's logo, an empty string means no logo,
  // and other text is the address. The null test must come first, because the later branches
  // dereference the optional.
  logToFile(!cfg.Report.LogoURL       ? std::string(" Report LogoURL: (not set: the product's logo)")
            : cfg.Report.LogoURL->empty() ? std::string(" Report LogoURL: \"\" (no logo)")
                                          : " Report LogoURL: " + *cfg.Report.LogoURL);
  logToFile(fmt::format(" Report Summary: {}", tf(cfg.Report.Summary)));
  logToFile(fmt::format(" Report StrictExit: {}", tf(cfg.Report.StrictExit)));
  if (cfg.SMTP.OAuth2.Enabled) logToFile(" SMTP Sign-in: " + describeOAuth2(cfg.SMTP.OAuth2));
  logToFile(cfg.Report.Units.empty() ? std::string(" Report Units: (not set: every unit)")
                                     : fmt::format(" Report Units ({}): {}", cfg.Report.Units.size(),
                                                   join(cfg.Report.Units, "; ")));
  logToFile(fmt::format(" Report IncludeAbsent: {}", tf(cfg.Report.IncludeAbsent)));
  if (cfg.Distribution.empty()) {
    logToFile(" Distribution: (none)");
  } else {
    logToFile(fmt::format(" Distribution ({} entries):", cfg.Distribution.size()));
    for (const DistributionEntry& e : cfg.Distribution)
      logToFile(fmt::format("  - {}: units {}; to {}", e.Name, join(e.Units, "; "), e.SendTo));
  }
  logToFile("--- Carrier Fields Enabled ---");
  logEnabled(cfg.CarrierFields);
  logToFile("--- Entrance Fields Enabled ---");
  logEnabled(cfg.EntranceFields);
  logToFile("---------------------------");
}

}  // namespace marvok
