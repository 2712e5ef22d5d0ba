// The sections of config.yaml that have a fixed set of keys, each decoded
// from its own table (decode_<section>.cc), and the tables' key names for
// whoever needs to know which keys exist (hints about a misspelt key).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/decoder.h"

namespace marvok {

struct ConfigSection {
  std::string path;      // "" for the top level, else "smtp", "smtp.oauth2", ...
  std::string typeName;  // as the decoder's messages name it: "Config", "SMTPConfig", ...
  std::vector<std::string_view> keys;
  bool listOfEntries = false;  // the section is a list, and each entry has these keys
};

// Every section with a fixed set of keys, the top level first.
std::vector<ConfigSection> configSections();

namespace config_decode {

// Each decodes its section's mapping into *cfg, reporting problems to `d`.
void decodeDatabase(Decoder& d, const yaml::Node* n, Config* cfg);
void decodeQuery(Decoder& d, const yaml::Node* n, Config* cfg);
void decodeSMTP(Decoder& d, const yaml::Node* n, Config* cfg);
void decodeReport(Decoder& d, const yaml::Node* n, Config* cfg);
void decodeDistribution(Decoder& d, const yaml::Node* n, Config* cfg);
// A list of unit names with the line of each.
void decodeUnitList(Decoder& d, const yaml::Node* n, std::vector<std::string>* units, std::vector<int>* lines);
// The rules between report.units, report.includeabsent, distribution and
// carrierfields, judged once the whole file has decoded.
void checkTeamReports(Decoder& d, const Config& cfg);
// The whole file's top-level mapping.
void decodeTopLevel(Decoder& d, const yaml::Node* root, Config* cfg);

// The key names of each section's table.
std::vector<std::string_view> topLevelKeys();
std::vector<std::string_view> databaseKeys();
std::vector<std::string_view> queryKeys();
std::vector<std::string_view> smtpKeys();
std::vector<std::string_view> oauth2Keys();
std::vector<std::string_view> reportKeys();
std::vector<std::string_view> distributionKeys();

}  // namespace config_decode
}  // namespace marvok
