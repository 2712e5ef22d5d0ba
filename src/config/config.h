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

// How the token for SASL XOAUTH2 is obtained: `smtp.oauth2` in the file.
enum class OAuth2Grant {
  ClientSecret,    // Microsoft client-credentials grant with the application's secret
  Certificate,     // the same grant with a JWT assertion signed by a certificate's key
  ServiceAccount,  // Google's JWT-bearer grant with a service account's JSON key file
};

struct OAuth2Config {
  bool Enabled = false;  // smtp.oauth2 is present: sign in with XOAUTH2
  int Line = 0;          // line of "oauth2:" in config.yaml, for messages about it
  OAuth2Grant Grant = OAuth2Grant::ClientSecret;
  std::string TokenURL;           // https only; for a service account empty unless overriding the key file's
  std::string ClientID;           // for a service account empty unless overriding the key file's
  std::string ClientSecret;       // secret: never logged
  std::string Certificate;        // PEM file (certificate and key) or, on Windows, cert:<store>\My\<thumbprint>
  std::string ServiceAccountKey;  // Google's JSON key file
  std::string Scope;              // the grant's default when not configured
};

struct SMTPConfig {
  std::string Host;
  int64_t Port = 0;
  std::string User;  // empty, and no oauth2: a relay that takes mail without sign-in
  std::string Pass;  // secret: never logged
  std::string SendFrom;
  std::string SendTo;  // recipients separated by ";"
  OAuth2Config OAuth2;
};

// Display texts and sections of the e-mail, how long reports stay in the
// working folder and the exit status of a run with failures; all optional
// in the file.
inline constexpr int64_t kMaxKeepDays = 3650;

// A file format of the report.
enum class ReportFormat { Csv, Xlsx };

// "csv", "xlsx": the format's name in report.formats.
const char* reportFormatName(ReportFormat f);

// The formats as the run's log lines name them: "csv, xlsx".
std::string describeFormats(const std::vector<ReportFormat>& formats);

struct ReportConfig {
  std::string CustomerName;
  std::string PartnerName;
  // Reports dated more than this many days before the run's date are
  // deleted after the run has saved its own; 1 to 3650. Empty: all are kept.
  std::optional<int64_t> KeepDays;
  // Only carriers whose unit is one of these (matched as config/unit_match.h
  // says); empty: every carrier with activity, as without the key.
  std::vector<std::string> Units;
  std::vector<int> UnitLines;  // the line of each of Units
  int UnitsLine = 0;           // line of "units:", for messages about it
  // Also list the carriers of the report's units who had no target-door
  // activity in the window (only a report with a set of units has them).
  bool IncludeAbsent = false;
  int IncludeAbsentLine = 0;
  // The files a run writes and attaches, in the order given; never empty,
  // never a format twice. Absent or null in the file: the CSV alone.
  std::vector<ReportFormat> Formats = {ReportFormat::Csv};

  bool writes(ReportFormat f) const;
  // The page's logo: empty leaves the image out; absent (nullopt) keeps the
  // product's own address. https only, checked when decoded.
  std::optional<std::string> LogoURL;
  bool Summary = false;     // the page shows the goal and the presence per day
  bool StrictExit = false;  // a run where something did not complete exits with status 3
};

// The most entries "distribution" may have: each is a mail of its own
// within the mail step's one time limit.
inline constexpr size_t kMaxDistributionEntries = 25;

// One team's report: the employees of its units, mailed to its readers.
struct DistributionEntry {
  std::string Name;  // letters, digits and "-"; in the attachment's name and the log
  std::vector<std::string> Units;
  std::vector<int> UnitLines;  // the line of each of Units
  std::string SendTo;  // recipients separated by ";", as smtp.sendto
  int Line = 0;        // line of the entry's first key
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
  std::vector<DistributionEntry> Distribution;
  int DistributionLine = 0;  // line of "distribution:"
};

}  // namespace marvok
