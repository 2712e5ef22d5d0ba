/*
 * Turns parsed YAML nodes into strings, numbers, truth values, lists and maps, and reports each
 * value that does not fit with its line. kindOf settles the type of a node, and the number and
 * truth value decoders choose their path by it. A null node leaves the output untouched, so a
 * default set beforehand survives. An ordinary error goes to fail and decoding continues, while
 * refuse records a refusal after which entries expands nothing more. Expansions are kept by node
 * address, so the nodes must stay in place while the decoder is in use.
 */
#include "config/decoder.h"

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

namespace marvok::config_decode {

using yaml::Node;

namespace {

constexpr std::string_view kYamlTag = "tag:yaml.org,2002:";

// The older words such as yes and off are absent on purpose: kindOf must call them strings, and
// only decodeBool gives them a truth value.
bool isBoolWord(const std::string& v) {
  static const std::set<std::string> words = {"true", "True", "TRUE", "false", "False", "FALSE"};
  return words.count(v) > 0;
}

}  // namespace

void Decoder::refuse(int line, const std::string& text) {
  // Only the first refusal is kept, so the message names the place where decoding stopped and not
  // a consequence of it.
  if (refusal.empty()) refusal = fmt::format("yaml: line {}: {}", line, text);
}

std::string Decoder::kindOf(const Node* n) {
  switch (n->kind) {
    case Node::Kind::Null: return "!!null";
    case Node::Kind::Sequence: return "!!seq";
    case Node::Kind::Mapping: return "!!map";
    case Node::Kind::Scalar: break;
  }
  // An explicit tag wins over the look of the text: "tag:yaml.org,2002:int" gives "!!int" even for
  // a word, so callers must still check that parsing succeeds.
  if (n->tag.rfind(kYamlTag, 0) == 0) return "!!" + n->tag.substr(kYamlTag.size());
  // Only a plain scalar, tagged "?", has its type guessed from its text. A quoted one carries "!"
  // and stays a string, so "30" in quotes is no number.
  if (n->tag != "?") return "!!str";
  if (isBoolWord(n->value)) return "!!bool";
  int64_t i;
  bool overflow = false;
  // A whole number too large for int64_t still counts as an integer. Without the overflow test it
  // would reach parseFloat and be taken as a rounded float.
  if (parseInt(n->value, &i, &overflow) || overflow) return "!!int";
  double d;
  if (parseFloat(n->value, &d)) return "!!float";
  return "!!str";
}

// Reads an optional sign, a base prefix and digits, ignoring underscores: 1_000 is 1000, -0x10 is
// -16, and both 0o17 and 017 are 15. On failure *out is not written; *overflow is set only when
// the text is a number out of range, so the caller must clear it first.
bool Decoder::parseInt(const std::string& text, int64_t* out, bool* overflow) {
  std::string s;
  for (char c : text)
    if (c != '_') s += c;
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') {
    neg = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'o' || s[i + 1] == 'O')) {
    base = 8;
    i += 2;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'b' || s[i + 1] == 'B')) {
    base = 2;
    i += 2;
  } else if (i + 1 < s.size() && s[i] == '0') {
    base = 8;
    i += 1;
  }
  // A prefix with no digits after it, such as "0x", is no number. A lone "0" never gets a prefix
  // and is read as decimal.
  if (i >= s.size()) return false;
  unsigned __int128 v = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    if (d >= base) return false;
    v = v * base + d;
    // Holding the value at one past UINT64_MAX keeps a long run of digits from wrapping the
    // 128-bit type, and it is still above either limit below.
    if (v > static_cast<unsigned __int128>(UINT64_MAX)) v = static_cast<unsigned __int128>(UINT64_MAX) + 1;
  }
  // The negative side reaches one further: -9223372036854775808 is accepted, 9223372036854775808
  // overflows.
  const unsigned __int128 limit = neg ? (static_cast<unsigned __int128>(INT64_MAX) + 1) : INT64_MAX;
  if (v > limit) {
    *overflow = true;
    return false;
  }
  *out = neg ? static_cast<int64_t>(-static_cast<__int128>(v)) : static_cast<int64_t>(v);
  return true;
}

// The shape is checked by hand before strtod runs, because strtod alone would also take words such
// as "inf" and hexadecimal floats.
bool Decoder::parseFloat(const std::string& text, double* out) {
  static const std::set<std::string> inf = {".inf", ".Inf", ".INF", "+.inf", "+.Inf", "+.INF"};
  static const std::set<std::string> ninf = {"-.inf", "-.Inf", "-.INF"};
  static const std::set<std::string> nan = {".nan", ".NaN", ".NAN"};
  if (inf.count(text)) { *out = INFINITY; return true; }
  if (ninf.count(text)) { *out = -INFINITY; return true; }
  if (nan.count(text)) { *out = NAN; return true; }
  std::string s;
  for (char c : text)
    if (c != '_') s += c;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." pass while "." alone
  // does not.
  size_t digits = 0;
  while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  if (i != s.size()) return false;
  errno = 0;
  *out = std::strtod(s.c_str(), nullptr);
  return true;
}

void Decoder::typeError(const Node* n, const std::string& into) {
  std::string shown;
  if (n->kind == Node::Kind::Scalar) {
    std::string v = n->value;
    // Long values are cut to keep the message short: eleven bytes become the first seven and
    // "...".
    if (v.size() > 10) v = v.substr(0, 7) + "...";
    shown = " `" + v + "`";
  }
  fail(n->line, fmt::format("cannot unmarshal {}{} into {}", kindOf(n), shown, into));
}

void Decoder::decodeString(const Node* n, std::string* out) {
  if (isNull(n)) return;
  if (n->kind != Node::Kind::Scalar) return typeError(n, "string");
  *out = n->value;
}

void Decoder::decodeInt(const Node* n, int64_t* out) {
  if (isNull(n)) return;
  const std::string kind = kindOf(n);
  if (kind == "!!int") {
    int64_t v;
    bool overflow = false;
    if (parseInt(n->value, &v, &overflow)) {
      *out = v;
      return;
    }
  } else if (kind == "!!float") {
    double d;
    // The bounds come before the cast because converting a double outside the int64_t range is
    // undefined. A value like 1e999 parses as infinity and is stopped by isfinite.
    if (parseFloat(n->value, &d) && std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0) {
      *out = static_cast<int64_t>(d);  // cut toward zero
      return;
    }
  }
  typeError(n, "int");
  int64_t v = 0;
  bool overflow = false;
  // The error is already reported; this adds advice when the quotes alone made the number a
  // string.
  if (n->kind == Node::Kind::Scalar && n->tag == "!" && parseInt(n->value, &v, &overflow)) {
    hint(n->line, fmt::format("{} is a number: write it without quotes ({}: {})", keyName(), keyName(), n->value));
  }
}

void Decoder::decodeBool(const Node* n, bool* out) {
  if (isNull(n)) return;
  if (n->kind == Node::Kind::Scalar) {
    const std::string kind = kindOf(n);
    if (kind == "!!bool") {
      *out = n->value[0] == 't' || n->value[0] == 'T';
      return;
    }
    // The older YAML words, accepted for truth values only, plain or quoted.
    static const std::set<std::string> yes = {"y", "Y", "yes", "Yes", "YES", "on", "On", "ON"};
    static const std::set<std::string> no = {"n", "N", "no", "No", "NO", "off", "Off", "OFF"};
    // A value with an explicit tag, such as !!str yes, is left out and ends in the type error.
    const bool plainOrQuoted = n->tag == "?" || n->tag == "!";
    if (plainOrQuoted && yes.count(n->value)) {
      *out = true;
      return;
    }
    if (plainOrQuoted && no.count(n->value)) {
      *out = false;
      return;
    }
  }
  typeError(n, "bool");
  // Quoted "yes" was accepted above, but quoted "true" is a string to kindOf and arrives here, so
  // the hint explains the difference.
  if (n->kind == Node::Kind::Scalar && n->tag == "!" && isBoolWord(n->value)) {
    hint(n->line, fmt::format("{} is true or false: write it without quotes ({}: {})", keyName(), keyName(), n->value));
  }
}

void Decoder::decodeStringList(const Node* n, std::vector<std::string>* out) {
  if (isNull(n)) return;
  if (n->kind != Node::Kind::Sequence) {
    typeError(n, "[]string");
    if (n->kind == Node::Kind::Scalar) {
      hint(n->line, fmt::format("{} takes a list, one name per line under '{}:', each after a dash: '  - {}'",
                                keyName(), keyName(), n->value));
    }
    return;
  }
  for (const Node* item : n->items) {
    if (isNull(item)) continue;  // "- ~" and "- " name no door
    std::string s;
    if (item->kind != Node::Kind::Scalar) {
      typeError(item, "string");
      continue;
    }
    out->push_back(item->value);
  }
}

void Decoder::decodeBoolMap(const Node* n, std::map<std::string, bool>* out) {
  if (isNull(n)) return;
  if (n->kind != Node::Kind::Mapping) return typeError(n, "map[string]bool");
  const std::vector<Entry>* list = entries(n);
  if (!list) return;
  for (const auto& [k, v] : *list) {
    if (k->kind == Node::Kind::Sequence || k->kind == Node::Kind::Mapping) {
      typeError(k, "string");
      continue;
    }
    // A null value, or one that decodeBool reports, still enters the key in the map as false.
    bool b = false;
    const std::string parent = keyPath;  // a hint names the entry's own key
    keyPath = parent + "." + keyText(k);
    decodeBool(v, &b);
    keyPath = parent;
    (*out)[keyText(k)] = b;
  }
}

// The entries of a mapping as the decoder sees them: its own keys in
// order, with "<<" merges expanded in place; own keys win over merged
// ones and earlier merges over later ones. Returns nullptr (after
// reporting it) when a key is repeated, in which case the mapping is not
// decoded, or when decoding was refused. Each mapping is expanded once and
// the result shared, so anchors that merge each other many times over cost
// no more than the entries they produce.
const std::vector<Decoder::Entry>* Decoder::entries(const Node* map, int depth) {
  // This must come before the lookup: a refusal leaves mappings half expanded, and they would
  // otherwise look like cycles.
  if (!refusal.empty()) return nullptr;
  auto [it, fresh] = expansions_.try_emplace(map);
  // The reference is held across the recursive call below, which inserts into expansions_, so that
  // container must keep references valid on insertion.
  Expansion& e = it->second;
  if (!fresh) {
    // The parser refuses collections that contain themselves; a cycle here would be a bug.
    if (!e.done) refuse(map->line, "map merge contains itself");
    return e.done && e.ok ? &e.list : nullptr;
  }
  if (depth > kMaxMergeDepth) {
    refuse(map->line, fmt::format("map merges nested more than {} levels deep", kMaxMergeDepth));
    return nullptr;
  }
  std::map<std::string, int> seen;
  for (const auto& [k, v] : map->pairs) {
    if (isMergeKey(k)) continue;
    const std::string key = keyText(k);
    auto [at, inserted] = seen.emplace(key, k->line);
    if (!inserted) {
      fail(k->line, fmt::format("mapping key \"{}\" already defined at line {}", escape(key), at->second));
      // Marked done but not ok, so a later use of the same mapping returns nullptr without
      // reporting the repeated key again.
      e.done = true;
      return nullptr;
    }
  }
  // Own keys are claimed before any merge is expanded, so they win even when "<<" is written
  // first: {<<: {a: 1, b: 2}, a: 3} gives b: 2, then a: 3.
  std::set<std::string> taken;
  for (const auto& [k, v] : map->pairs)
    if (!isMergeKey(k)) taken.insert(keyText(k));
  std::vector<Entry> out;
  for (const auto& [k, v] : map->pairs) {
    if (!isMergeKey(k)) {
      out.emplace_back(k, v);
      continue;
    }
    std::vector<const Node*> sources;
    if (v->kind == Node::Kind::Mapping) sources.push_back(v);
    else if (v->kind == Node::Kind::Sequence) sources = v->items;
    else {
      fail(v->line, "map merge requires map or sequence of maps as the value");
      continue;
    }
    std::set<const Node*> mergedHere;
    for (const Node* src : sources) {
      if (src->kind != Node::Kind::Mapping) {
        fail(src->line, "map merge requires map or sequence of maps as the value");
        continue;
      }
      // The same mapping again adds nothing: its keys are all taken.
      if (!mergedHere.insert(src).second) continue;
      const std::vector<Entry>* merged = entries(src, depth + 1);
      if (!refusal.empty()) return nullptr;
      // The source has a repeated key, which was reported when it was expanded; the other sources
      // are still merged.
      if (!merged) continue;
      for (const Entry& m : *merged) {
        // Counted before the check for taken keys, so entries that are then dropped use up the
        // limit too and the work stays bounded.
        if (!count(k->line)) return nullptr;
        if (taken.insert(keyText(m.first)).second) out.push_back(m);
      }
    }
  }
  e.done = e.ok = true;
  e.list = std::move(out);
  return &e.list;
}

// Counts one merged entry; false once there were too many.
bool Decoder::count(int line) {
  // The total runs over all mappings this decoder expands, not over one merge.
  if (++entriesExpanded_ <= kMaxEntriesExpanded) return true;
  refuse(line, fmt::format("map merges expand to more than {} entries", kMaxEntriesExpanded));
  return false;
}

// Escapes quotes, backslashes, newlines, tabs and carriage returns for use inside a quoted
// message. Other control characters pass through unchanged, so a caller that must show them has to
// convert them itself.
std::string Decoder::escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}


}  // namespace marvok::config_decode
