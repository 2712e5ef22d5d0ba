// The distribution section: a list of team reports, each with its name, its
// units and its readers; and the rules that tie the units of the report
// section, the entries and carrierfields together.
#include <map>

#include "base/text.h"
#include "config/invisible_chars.h"
#include "config/mail_address.h"
#include "config/sections.h"
#include "config/unit_match.h"

namespace marvok::config_decode {

using yaml::Node;

namespace {

constexpr size_t kMaxEntryNameLength = 64;

constexpr KeyRule<DistributionEntry> kDistributionRules[] = {
    {"name", [](Decoder& d, const Node* v, DistributionEntry* e) { d.decodeString(v, &e->Name); }},
    {"units",
     [](Decoder& d, const Node* v, DistributionEntry* e) { decodeUnitList(d, v, &e->Units, &e->UnitLines); }},
    {"sendto",
     [](Decoder& d, const Node* v, DistributionEntry* e) {
       d.decodeString(v, &e->SendTo);
       // As smtp.sendto: a wrong address stops the run here, naming its line,
       // not at the mail server. An empty list is judged with the entry.
       if (v->kind != Node::Kind::Scalar || e->SendTo.empty() || !checkVisible(d, v, "distribution sendto")) return;
       if (const std::string problem = mailboxListProblem(e->SendTo); !problem.empty())
         d.fail(v->line, fmt::format("distribution sendto: {}", problem));
     }},
};

// The name goes into a file name and the log: ASCII letters, digits and "-",
// which every file system and mail reader keeps as they are.
bool validEntryName(const std::string& name) {
  if (name.empty() || name.size() > kMaxEntryNameLength) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// True when the ";"-separated list holds at least one address, as the mail
// step splits smtp.sendto.
bool hasAddress(const std::string& sendTo) {
  size_t from = 0;
  while (from <= sendTo.size()) {
    size_t end = sendTo.find(';', from);
    if (end == std::string::npos) end = sendTo.size();
    if (!trimSpace(std::string_view(sendTo).substr(from, end - from)).empty()) return true;
    from = end + 1;
  }
  return false;
}

// Each unit name of one list: not empty once trimmed.
void checkUnitNames(Decoder& d, const std::string& where, const std::vector<std::string>& units,
                    const std::vector<int>& lines) {
  for (size_t i = 0; i < units.size(); ++i) {
    if (unitKey(units[i]).empty()) d.fail(lines[i], fmt::format("{}: a unit name is empty", where));
  }
}

}  // namespace

void decodeUnitList(Decoder& d, const Node* n, std::vector<std::string>* units, std::vector<int>* lines) {
  if (Decoder::isNull(n)) return;
  if (n->kind != Node::Kind::Sequence) return d.typeError(n, "[]string");
  for (const Node* item : n->items) {
    if (Decoder::isNull(item)) {
      d.fail(item->line > 0 ? item->line : n->line, "a unit name is empty");
      continue;
    }
    if (item->kind != Node::Kind::Scalar) {
      d.typeError(item, "string");
      continue;
    }
    // A unit name with a character that cannot be seen would never match.
    if (!checkVisible(d, item, "unit name")) continue;
    units->push_back(item->value);
    lines->push_back(item->line);
  }
}

void decodeDistribution(Decoder& d, const Node* n, Config* cfg) {
  cfg->DistributionLine = d.keyLine;
  if (Decoder::isNull(n)) return;
  if (n->kind != Node::Kind::Sequence) return d.typeError(n, "[]DistributionEntry");
  if (n->items.size() > kMaxDistributionEntries) {
    d.fail(cfg->DistributionLine, fmt::format("distribution has {} entries, more than the {} one run mails",
                                              n->items.size(), kMaxDistributionEntries));
    return;
  }
  for (const Node* item : n->items) {
    DistributionEntry e;
    e.Line = item->line;
    if (Decoder::isNull(item)) {
      d.fail(item->line > 0 ? item->line : cfg->DistributionLine, "distribution entry has no name");
      continue;
    }
    d.decodeSection<DistributionEntry>(item, "DistributionEntry", kDistributionRules, &e);
    cfg->Distribution.push_back(std::move(e));
  }
}

void checkTeamReports(Decoder& d, const Config& cfg) {
  const ReportConfig& r = cfg.Report;
  const bool unitField = unitFieldEnabled(cfg.CarrierFields);
  checkUnitNames(d, "report.units", r.Units, r.UnitLines);
  if (!r.Units.empty() && !unitField) {
    d.fail(r.UnitsLine, "report.units needs the carrier field unit: set 'unit: true' under carrierfields");
  }
  if (!cfg.Distribution.empty() && !unitField) {
    d.fail(cfg.DistributionLine, "distribution needs the carrier field unit: set 'unit: true' under carrierfields");
  }
  if (r.IncludeAbsent && r.Units.empty() && cfg.Distribution.empty()) {
    d.fail(r.IncludeAbsentLine,
           "report.includeabsent needs a set of units (report.units or distribution entries): the carrier table also "
           "holds visitors and contractors");
  }
  const UnitSet reportUnits(r.Units);
  std::map<std::string, int> names;  // lower-cased name -> line of its entry
  for (const DistributionEntry& e : cfg.Distribution) {
    if (e.Name.empty()) {
      d.fail(e.Line, "distribution entry has no name");
      continue;
    }
    if (!validEntryName(e.Name)) {
      d.fail(e.Line, fmt::format("distribution entry name \"{}\" may hold only letters A-Z and a-z, digits and '-' "
                                 "(at most {} characters)",
                                 Decoder::escape(e.Name), kMaxEntryNameLength));
      continue;
    }
    // Two names that differ only in case would name the same file on Windows.
    const auto [first, added] = names.emplace(lowerUnicode(e.Name), e.Line);
    if (!added) {
      d.fail(e.Line, fmt::format("distribution entry name \"{}\" is repeated (first on line {})", e.Name,
                                 first->second));
    }
    const std::string where = fmt::format("distribution entry \"{}\"", e.Name);
    if (e.Units.empty()) d.fail(e.Line, where + " has no units");
    checkUnitNames(d, where, e.Units, e.UnitLines);
    if (!r.Units.empty()) {
      for (size_t i = 0; i < e.Units.size(); ++i) {
        if (!unitKey(e.Units[i]).empty() && !reportUnits.contains(e.Units[i])) {
          d.fail(e.UnitLines[i], fmt::format("{}: unit \"{}\" is not one of report.units", where,
                                             Decoder::escape(e.Units[i])));
        }
      }
    }
    if (!hasAddress(e.SendTo)) {
      d.fail(e.Line, where + " has no address in sendto (separate several with ';')");
    }
  }
}

std::vector<std::string_view> distributionKeys() { return keyNames<DistributionEntry>(kDistributionRules); }

}  // namespace marvok::config_decode
