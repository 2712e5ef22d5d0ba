// Reading config.yaml's bytes into Config: the text's encoding, the YAML
// tree, the top-level keys (each section in its own decode_*.cc), and the
// collected errors as one message.
#include <sstream>

#include "base/text.h"
#include "config/invisible_chars.h"
#include "config/load_config.h"
#include "config/sections.h"
#include "config/yaml_tree.h"

namespace marvok {

namespace config_decode {
namespace {

using yaml::Node;

// The door names; one that holds an invisible character would never match
// the name in the database, though it looks the same.
void decodeDoors(Decoder& d, const Node* n, Config* c) {
  d.decodeStringList(n, &c->Doors);
  if (n->kind != Node::Kind::Sequence) return;
  for (const Node* item : n->items) checkVisible(d, item, "door name");
}

constexpr KeyRule<Config> kTopLevelRules[] = {
    {"database", decodeDatabase},
    {"query", decodeQuery},
    {"doors", decodeDoors},
    {"smtp", decodeSMTP},
    {"carrierfields", [](Decoder& d, const Node* v, Config* c) { d.decodeBoolMap(v, &c->CarrierFields); }},
    {"entrancefields", [](Decoder& d, const Node* v, Config* c) { d.decodeBoolMap(v, &c->EntranceFields); }},
    {"report", decodeReport},
    {"distribution", decodeDistribution},
};

}  // namespace

void decodeTopLevel(Decoder& d, const Node* root, Config* cfg) {
  d.decodeSection<Config>(root, "Config", kTopLevelRules, cfg);
}

std::vector<std::string_view> topLevelKeys() { return keyNames<Config>(kTopLevelRules); }

}  // namespace config_decode

std::vector<ConfigSection> configSections() {
  using namespace config_decode;
  return {
      {"", "Config", topLevelKeys()},         {"database", "DatabaseConfig", databaseKeys()},
      {"query", "QueryConfig", queryKeys()},  {"smtp", "SMTPConfig", smtpKeys()},
      {"smtp.oauth2", "OAuth2Config", oauth2Keys()}, {"report", "ReportConfig", reportKeys()},
      {"distribution", "DistributionEntry", distributionKeys(), true},
  };
}

namespace {

// The reader understands UTF-8 (with or without a byte-order mark) and
// UTF-16 with a byte-order mark; UTF-16 is turned into UTF-8 first.
std::string toUTF8(const std::string& raw) {
const bool le = raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE;
const bool be = raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF;
if (!le && !be) return raw;
std::string out;
auto unit = [&](size_t i) -> char32_t {
  const unsigned a = static_cast<unsigned char>(raw[i]), b = static_cast<unsigned char>(raw[i + 1]);
  return le ? (b << 8 | a) : (a << 8 | b);
};
for (size_t i = 2; i + 1 < raw.size(); i += 2) {
  char32_t cp = unit(i);
  if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < raw.size()) {
    char32_t lo = unit(i + 2);
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else {
      cp = 0xFFFD;
    }
  } else if (cp >= 0xD800 && cp <= 0xDFFF) {
    cp = 0xFFFD;
  }
  appendUTF8(out, cp);
}
return out;
}

// Text saved in a single-byte code page (Notepad's "ANSI" before Windows
// Server 2022) is not UTF-8: the reader would turn every accented letter into
// U+FFFD and the door or password would silently not match. Returns the
// 1-based line of the first byte that is not UTF-8, or 0 when all are.
int firstLineNotUTF8(const std::string& text) {
int line = 1;
for (size_t i = 0; i < text.size();) {
  char32_t cp = 0;
  const size_t n = decodeUTF8(text, i, &cp);
  if (n == 0) return line;
  // YAML's line breaks: LF, CR LF and a lone CR.
  if (cp == '\n' || (cp == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
  i += n;
}
return 0;
}

}  // namespace

Result<Config> decodeConfig(std::istream& in, ConfigNotes* notes) {
  ConfigNotes ignored;
  if (!notes) notes = &ignored;
  std::ostringstream raw;
  raw << in.rdbuf();
  const std::string utf8 = toUTF8(raw.str());
  if (const int line = firstLineNotUTF8(utf8); line != 0) {
    return Status::Error(fmt::format(
        "yaml: line {}: the file is not valid UTF-8 (saved in another encoding, such as Notepad's ANSI): save it as "
        "UTF-8 (Notepad: \"Save as\", Encoding UTF-8)",
        line));
  }
  bool empty = false;
  Result<yaml::Document> doc = yaml::Document::Parse(utf8, &empty);
  if (!doc.ok()) {
    notes->hints = syntaxHints(utf8);
    return doc.status();
  }
  Config cfg;
  config_decode::Decoder d;
  d.doc = &doc.value();
  if (doc.value().root()) config_decode::decodeTopLevel(d, doc.value().root(), &cfg);
  notes->hints = d.hints;
  notes->warnings = d.warnings;
  notes->keyLines = d.keyPaths;
  if (!d.refusal.empty()) return Status::Error(d.refusal);
  if (d.errors.empty()) config_decode::checkTeamReports(d, cfg);
  if (!d.errors.empty()) {
    std::string msg = "yaml: unmarshal errors:";
    for (const auto& e : d.errors) msg += "\n  " + e;
    return Status::Error(msg);
  }
  return cfg;
}

}  // namespace marvok
