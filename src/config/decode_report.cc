// The report section: the e-mail's display names, how long reports are
// kept, and which units' carriers the report lists.
#include <optional>

#include "config/sections.h"

namespace marvok::config_decode {

using yaml::Node;

namespace {

// report.keepdays decides which reports are deleted, so it is never
// guessed at: a fraction, a word or a count outside 1..3650 is an error
// (gobackdays falls back to a default; a wrong keepdays could delete
// reports the site still needs). Empty leaves every report in place.
void decodeKeepDays(Decoder& d, const Node* n, std::optional<int64_t>* out) {
  if (Decoder::isNull(n)) return;
  int64_t v = 0;
  bool overflow = false;
  if (n->kind == Node::Kind::Scalar && Decoder::kindOf(n) == "!!int" && Decoder::parseInt(n->value, &v, &overflow) && v >= 1 &&
      v <= kMaxKeepDays) {
    *out = v;
    return;
  }
  std::string shown;
  if (n->kind == Node::Kind::Scalar) {
    shown = n->value.size() > 20 ? n->value.substr(0, 17) + "..." : n->value;
    if (n->tag == "!") shown = "\"" + shown + "\" (write the number without quotes)";
  } else {
    shown = n->kind == Node::Kind::Sequence ? "a list" : "a mapping";
  }
  d.fail(n->line, fmt::format("report.keepdays must be a whole number of days from 1 to {}, not {}", kMaxKeepDays,
                            shown));
}

constexpr KeyRule<ReportConfig> kReportRules[] = {
    {"customername", [](Decoder& d, const Node* v, ReportConfig* r) { d.decodeString(v, &r->CustomerName); }},
    {"partnername", [](Decoder& d, const Node* v, ReportConfig* r) { d.decodeString(v, &r->PartnerName); }},
    {"keepdays", [](Decoder& d, const Node* v, ReportConfig* r) { decodeKeepDays(d, v, &r->KeepDays); }},
    {"units",
     [](Decoder& d, const Node* v, ReportConfig* r) {
       r->UnitsLine = d.keyLine;
       decodeUnitList(d, v, &r->Units, &r->UnitLines);
     }},
    {"includeabsent",
     [](Decoder& d, const Node* v, ReportConfig* r) {
       r->IncludeAbsentLine = d.keyLine;
       d.decodeBool(v, &r->IncludeAbsent);
     }},
};

}  // namespace

void decodeReport(Decoder& d, const Node* n, Config* cfg) {
  d.decodeSection<ReportConfig>(n, "ReportConfig", kReportRules, &cfg->Report);
}

std::vector<std::string_view> reportKeys() { return keyNames<ReportConfig>(kReportRules); }

}  // namespace marvok::config_decode
