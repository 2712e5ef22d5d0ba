// The report section: the e-mail's display names, logo and summary, how
// long reports are kept, which file formats a run writes, the exit status
// of a run with failures, and which units' carriers the report lists.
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

// report.formats: a list of known format names, each at most once. Null
// keeps the default (the CSV alone); an empty list would mail no report at
// all, so it is refused rather than guessed at.
void decodeFormats(Decoder& d, const Node* n, std::vector<ReportFormat>* out) {
  if (Decoder::isNull(n)) return;
  const int line = n->line ? n->line : d.keyLine;
  if (n->kind != Node::Kind::Sequence) {
    d.fail(line, "report.formats must be a list of formats (csv, xlsx), for example [csv, xlsx]");
    return;
  }
  if (n->items.empty()) {
    d.fail(line, "report.formats is an empty list: name at least one format (csv, xlsx)");
    return;
  }
  std::vector<ReportFormat> formats;
  for (const Node* item : n->items) {
    std::optional<ReportFormat> f;
    if (item->kind == Node::Kind::Scalar) {
      if (item->value == "csv") f = ReportFormat::Csv;
      if (item->value == "xlsx") f = ReportFormat::Xlsx;
    }
    if (!f) {
      const std::string shown = item->kind == Node::Kind::Scalar ? "\"" + Decoder::escape(item->value) + "\""
                                : item->kind == Node::Kind::Null ? std::string("an empty entry")
                                                                 : std::string("a nested list or mapping");
      d.fail(item->line ? item->line : line,
             fmt::format("report.formats: unknown format {} (the formats are csv and xlsx)", shown));
      return;
    }
    for (ReportFormat seen : formats) {
      if (seen == *f) {
        d.fail(item->line ? item->line : line,
               fmt::format("report.formats names {} twice", reportFormatName(*f)));
        return;
      }
    }
    formats.push_back(*f);
  }
  *out = std::move(formats);
}

// The address as an error shows it: escaped as the decoder's other texts,
// control characters as \xNN, long ones cut.
std::string shownURL(const std::string& v) {
  std::string out;
  for (unsigned char c : Decoder::escape(v.size() > 100 ? v.substr(0, 97) + "..." : v)) {
    if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02X}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// report.logourl goes into the page as an attribute value: only an https
// address, and none with a character that would end the attribute or the
// tag, or that no address may hold, so that no configuration can change the
// page beyond the image. "" leaves the image out; null or no key keeps the
// product's logo.
void decodeLogoURL(Decoder& d, const Node* n, std::optional<std::string>* out) {
  if (Decoder::isNull(n)) return;
  std::string v;
  const size_t errors = d.errors.size();
  d.decodeString(n, &v);
  if (d.errors.size() != errors) return;
  if (v.empty()) {
    *out = v;
    return;
  }
  for (unsigned char c : v) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>') {
      d.fail(n->line, fmt::format("report.logourl must not hold {}: \"{}\"",
                                  c == ' '   ? std::string("a space")
                                  : c < 0x20 || c == 0x7F ? std::string("a control character")
                                                          : fmt::format("'{}'", static_cast<char>(c)),
                                  shownURL(v)));
      return;
    }
  }
  if (v.rfind("https://", 0) != 0 || v.size() == 8) {
    d.fail(n->line, fmt::format("report.logourl must be an https:// address (or \"\" for no logo), not \"{}\"",
                                shownURL(v)));
    return;
  }
  *out = v;
}

constexpr KeyRule<ReportConfig> kReportRules[] = {
    {"customername", [](Decoder& d, const Node* v, ReportConfig* r) { d.decodeString(v, &r->CustomerName); }},
    {"partnername", [](Decoder& d, const Node* v, ReportConfig* r) { d.decodeString(v, &r->PartnerName); }},
    {"keepdays", [](Decoder& d, const Node* v, ReportConfig* r) { decodeKeepDays(d, v, &r->KeepDays); }},
    {"formats", [](Decoder& d, const Node* v, ReportConfig* r) { decodeFormats(d, v, &r->Formats); }},
    {"logourl", [](Decoder& d, const Node* v, ReportConfig* r) { decodeLogoURL(d, v, &r->LogoURL); }},
    {"summary", [](Decoder& d, const Node* v, ReportConfig* r) { d.decodeBool(v, &r->Summary); }},
    {"strictexit", [](Decoder& d, const Node* v, ReportConfig* r) { d.decodeBool(v, &r->StrictExit); }},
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

namespace marvok {

const char* reportFormatName(ReportFormat f) { return f == ReportFormat::Xlsx ? "xlsx" : "csv"; }

std::string describeFormats(const std::vector<ReportFormat>& formats) {
  std::string out;
  for (ReportFormat f : formats) {
    if (!out.empty()) out += ", ";
    out += reportFormatName(f);
  }
  return out;
}

bool ReportConfig::writes(ReportFormat f) const {
  for (ReportFormat g : Formats)
    if (g == f) return true;
  return false;
}

}  // namespace marvok
