// The configuration record, read once from config.yaml and then passed
// read-only to every step of the run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marvok {

struct DatabaseConfig {
  std::string ConnectionString;  // handed unchanged to the ODBC driver manager; secret
};

struct QueryConfig {
  int64_t GoBackDays = 0;
  int64_t RequiredDays = 0;
  bool ShowDoors = false;
  bool ShowAvgFirstSeen = false;
  bool ShowLastSeen = false;
  bool FirstSeenGlobal = false;
};

struct SMTPConfig {
  std::string Host;
  int64_t Port = 0;
  std::string User;
  std::string Pass;  // secret: never logged
  std::string SendFrom;
  std::string SendTo;  // recipients separated by ";"
};

// Display texts for the e-mail and how long reports stay in the working
// folder; all optional in the file.
inline constexpr int64_t kMaxKeepDays = 3650;

struct ReportConfig {
  std::string CustomerName;
  std::string PartnerName;
  // Reports dated more than this many days before the run's date are
  // deleted after the run has saved its own; 1 to 3650. Empty: all are kept.
  std::optional<int64_t> KeepDays;
};

struct Config {
  DatabaseConfig Database;
  QueryConfig Query;
  std::vector<std::string> Doors;
  SMTPConfig SMTP;
  // Name as written in the file -> enabled. Only true entries count.
  std::map<std::string, bool> CarrierFields;
  std::map<std::string, bool> EntranceFields;
  ReportConfig Report;
};

}  // namespace marvok
