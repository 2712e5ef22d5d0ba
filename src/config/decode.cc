// Strict decoding of the YAML tree into Config. The error texts follow the
// conventions of Go's widely used YAML reader, which site administrators
// and our existing documentation already know.
#include <fmt/format.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "config/cert_reference.h"
#include "config/load_config.h"
#include "config/yaml_tree.h"
#include "base/text.h"

namespace marvok {

namespace {

using yaml::Node;

constexpr const char* kYamlTag = "tag:yaml.org,2002:";

struct Decoder {
  const yaml::Document* doc = nullptr;  // the document being decoded
  std::vector<std::string> errors;

  void fail(int line, const std::string& text) { errors.push_back(fmt::format("line {}: {}", line, text)); }

  // "!!str", "!!int", ... as the reader would resolve the node.
  static std::string kindOf(const Node* n) {
    switch (n->kind) {
      case Node::Kind::Null: return "!!null";
      case Node::Kind::Sequence: return "!!seq";
      case Node::Kind::Mapping: return "!!map";
      case Node::Kind::Scalar: break;
    }
    if (n->tag.rfind(kYamlTag, 0) == 0) return "!!" + n->tag.substr(std::string(kYamlTag).size());
    if (n->tag != "?") return "!!str";
    if (isBoolWord(n->value)) return "!!bool";
    int64_t i;
    bool overflow = false;
    if (parseInt(n->value, &i, &overflow) || overflow) return "!!int";
    double d;
    if (parseFloat(n->value, &d)) return "!!float";
    return "!!str";
  }

  static bool isBoolWord(const std::string& v) {
    static const std::set<std::string> words = {"true", "True", "TRUE", "false", "False", "FALSE"};
    return words.count(v) > 0;
  }

  // Integers: optional sign, "_" separators, 0x / 0o / 0b prefixes and a
  // leading zero for octal. *overflow is set for a well-formed integer
  // outside the 64-bit range.
  static bool parseInt(const std::string& text, int64_t* out, bool* overflow) {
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
      if (v > static_cast<unsigned __int128>(UINT64_MAX)) v = static_cast<unsigned __int128>(UINT64_MAX) + 1;
    }
    const unsigned __int128 limit = neg ? (static_cast<unsigned __int128>(INT64_MAX) + 1) : INT64_MAX;
    if (v > limit) {
      *overflow = true;
      return false;
    }
    *out = neg ? static_cast<int64_t>(-static_cast<__int128>(v)) : static_cast<int64_t>(v);
    return true;
  }

  // Plain decimal floats ("7.9", "-1.5e3", ".5") and the YAML infinities/NaN.
  static bool parseFloat(const std::string& text, double* out) {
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

  void typeError(const Node* n, const std::string& into) {
    std::string shown;
    if (n->kind == Node::Kind::Scalar) {
      std::string v = n->value;
      if (v.size() > 10) v = v.substr(0, 7) + "...";
      shown = " `" + v + "`";
    }
    fail(n->line, fmt::format("cannot unmarshal {}{} into {}", kindOf(n), shown, into));
  }

  bool isNull(const Node* n) { return n->kind == Node::Kind::Null; }

  void decodeString(const Node* n, std::string* out) {
    if (isNull(n)) return;
    if (n->kind != Node::Kind::Scalar) return typeError(n, "string");
    *out = n->value;
  }

  // The connection string goes to the driver as it is; what would make it
  // differ from what the administrator sees in the file is refused, naming
  // the line and column but never showing the value.
  void decodeConnectionString(const Node* n, std::string* out) {
    decodeString(n, out);
    if (n->kind != Node::Kind::Scalar) return;
    // Inside double quotes a backslash starts an escape: "Server=SRV01\SQLEXPRESS"
    // does not parse, and \t, \N, \x41, \u00e9, \/ or "\ " silently become
    // other characters in a server name or password.
    if (n->style == Node::Style::DoubleQuoted) {
      if (const size_t at = firstChangingEscape(doc->source(*n)); at != std::string_view::npos) {
        const auto [line, column] = doc->position(n->sourceBegin + at);
        return fail(line, fmt::format("database.connectionstring is in double quotes and has a backslash escape at "
                                      "column {}, which YAML turns into another character (\\t, \\x41, \\u00e9, "
                                      "\\/ and the like): write the connection string in single quotes, where a "
                                      "backslash stays a backslash",
                                      column));
      }
    }
    char32_t cp = 0;
    if (!hasUnwanted(*out, &cp)) return;
    if (cp == '\n') {
      return fail(n->line, "database.connectionstring spans more than one line: write it on one line, in single quotes");
    }
    // Not from an escape, so the character is in the file as it is.
    std::string written;
    appendUTF8(written, cp);
    const size_t at = doc->text().find(written, n->sourceBegin);
    const auto [line, column] = doc->position(at == std::string::npos ? n->sourceBegin : at);
    const std::string where = at == std::string::npos ? std::string() : fmt::format(" at column {}", column);
    fail(line, fmt::format("database.connectionstring has {}{}: delete it ({})", characterName(cp), where,
                           cp == 0xA0 ? "it looks like a space but is none; text copied from a web page or a "
                                        "document brings it"
                                      : "it cannot be seen, and no driver expects it"));
  }

  // The offset in `source` (a double-quoted scalar as written) of the first
  // escape that stands for something other than what it shows, npos when
  // there is none. \\ and \" mean what they show; a backslash at the end of
  // a line joins it to the next, as one can see.
  static size_t firstChangingEscape(std::string_view source) {
    for (size_t i = 0; i + 1 < source.size(); ++i) {
      if (source[i] != '\\') continue;
      const char next = source[i + 1];
      if (next != '\\' && next != '"' && next != '\n' && next != '\r') return i;
      ++i;
    }
    return std::string_view::npos;
  }

  // Control characters, U+00A0 and the line and paragraph separators: the
  // results of \t, \N, \_, \L and \P, or the same characters pasted. A value
  // that is not UTF-8 at all counts too (U+FFFD).
  static bool hasUnwanted(const std::string& s, char32_t* found) {
    for (size_t i = 0; i < s.size();) {
      char32_t cp = 0;
      const size_t n = decodeUTF8(s, i, &cp);
      if (n == 0) {
        *found = 0xFFFD;
        return true;
      }
      if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xA0 || cp == 0x2028 || cp == 0x2029) {
        *found = cp;
        return true;
      }
      i += n;
    }
    return false;
  }

  static std::string characterName(char32_t cp) {
    const char* name = "a control character";
    if (cp == 0x09) name = "a tab";
    else if (cp == 0x85) name = "a next-line control character";
    else if (cp == 0xA0) name = "a no-break space";
    else if (cp == 0x2028) name = "a line separator";
    else if (cp == 0x2029) name = "a paragraph separator";
    else if (cp == 0xFFFD) name = "a byte that is not UTF-8";
    return fmt::format("U+{:04X} ({})", static_cast<uint32_t>(cp), name);
  }

  void decodeInt(const Node* n, int64_t* out) {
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
      if (parseFloat(n->value, &d) && std::isfinite(d) && d > -9223372036854775808.0 && d < 9223372036854775808.0) {
        *out = static_cast<int64_t>(d);  // cut toward zero
        return;
      }
    }
    typeError(n, "int");
  }

  // report.keepdays decides which reports are deleted, so it is never
  // guessed at: a fraction, a word or a count outside 1..3650 is an error
  // (gobackdays falls back to a default; a wrong keepdays could delete
  // reports the site still needs). Empty leaves every report in place.
  void decodeKeepDays(const Node* n, std::optional<int64_t>* out) {
    if (isNull(n)) return;
    int64_t v = 0;
    bool overflow = false;
    if (n->kind == Node::Kind::Scalar && kindOf(n) == "!!int" && parseInt(n->value, &v, &overflow) && v >= 1 &&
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
    fail(n->line, fmt::format("report.keepdays must be a whole number of days from 1 to {}, not {}", kMaxKeepDays,
                              shown));
  }

  void decodeBool(const Node* n, bool* out) {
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
  }

  void decodeStringList(const Node* n, std::vector<std::string>* out) {
    if (isNull(n)) return;
    if (n->kind != Node::Kind::Sequence) return typeError(n, "[]string");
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

  using Entry = std::pair<const Node*, const Node*>;

  // A mapping's entries after merging, worked out once per mapping.
  struct Expansion {
    bool done = false;  // false while it is being worked out
    bool ok = false;    // false: a repeated key; the mapping is not decoded
    std::vector<Entry> list;
  };
  std::map<const Node*, Expansion> expansions;
  size_t entriesExpanded = 0;
  // A problem that ends decoding at once, as a single "yaml: line N: ..."
  // message in place of the collected ones.
  std::string refusal;

  // Merge chains longer than this, and expansions that together handle more
  // entries than that, are refused: no real configuration comes near them,
  // and they bound the time and stack that a hostile file can take.
  static constexpr int kMaxMergeDepth = 64;
  static constexpr size_t kMaxEntriesExpanded = 100000;

  void refuse(int line, const std::string& text) {
    if (refusal.empty()) refusal = fmt::format("yaml: line {}: {}", line, text);
  }

  // The entries of a mapping as the decoder sees them: its own keys in
  // order, with "<<" merges expanded in place; own keys win over merged
  // ones and earlier merges over later ones. Returns nullptr (after
  // reporting it) when a key is repeated, in which case the mapping is not
  // decoded, or when decoding was refused. Each mapping is expanded once and
  // the result shared, so anchors that merge each other many times over cost
  // no more than the entries they produce.
  const std::vector<Entry>* entries(const Node* map, int depth = 0) {
    if (!refusal.empty()) return nullptr;
    auto [it, fresh] = expansions.try_emplace(map);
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
        e.done = true;
        return nullptr;
      }
    }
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
        if (!merged) continue;
        for (const Entry& m : *merged) {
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
  bool count(int line) {
    if (++entriesExpanded <= kMaxEntriesExpanded) return true;
    refuse(line, fmt::format("map merges expand to more than {} entries", kMaxEntriesExpanded));
    return false;
  }

  static bool isMergeKey(const Node* k) { return k->kind == Node::Kind::Scalar && k->tag == "?" && k->value == "<<"; }
  static std::string keyText(const Node* k) { return k->kind == Node::Kind::Scalar ? k->value : ""; }

  static std::string escape(const std::string& s) {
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

  // The line of the key whose value `field` is decoding; read it before
  // decoding anything nested.
  int keyLine = 0;

  // Decodes a record-like mapping: `field` is called for each key and
  // returns false for keys the record does not have.
  template <typename F>
  void decodeRecord(const Node* n, const std::string& typeName, F field) {
    if (isNull(n)) return;
    if (n->kind != Node::Kind::Mapping) return typeError(n, typeName);
    const std::vector<Entry>* list = entries(n);
    if (!list) return;
    for (const auto& [k, v] : *list) {
      const std::string key = keyText(k);
      keyLine = k->line;
      if (!field(key, v)) fail(k->line, fmt::format("field {} not found in type {}", key, typeName));
    }
  }

  static bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    }
    return true;
  }

  // smtp.oauth2, at line `line`; an empty or null value leaves it off.
  void decodeOAuth2(const Node* n, int line, OAuth2Config* out) {
    if (isNull(n)) return;
    std::map<std::string, int> lines;  // key -> its line
    decodeRecord(n, "OAuth2Config", [&](const std::string& k, const Node* x) {
      lines[k] = keyLine;
      if (k == "tokenurl") return decodeString(x, &out->TokenURL), true;
      if (k == "clientid") return decodeString(x, &out->ClientID), true;
      if (k == "clientsecret") return decodeString(x, &out->ClientSecret), true;
      if (k == "certificate") return decodeString(x, &out->Certificate), true;
      if (k == "serviceaccountkey") return decodeString(x, &out->ServiceAccountKey), true;
      if (k == "scope") return decodeString(x, &out->Scope), true;
      lines.erase(k);
      return false;
    });
    if (n->kind != Node::Kind::Mapping) return;
    out->Enabled = true;
    out->Line = line;

    // Exactly one credential; a second one is reported at its own line.
    std::vector<std::pair<int, std::string>> credentials;
    if (!out->ClientSecret.empty()) credentials.emplace_back(lines["clientsecret"], "clientsecret");
    if (!out->Certificate.empty()) credentials.emplace_back(lines["certificate"], "certificate");
    if (!out->ServiceAccountKey.empty()) credentials.emplace_back(lines["serviceaccountkey"], "serviceaccountkey");
    std::sort(credentials.begin(), credentials.end());
    if (credentials.empty()) {
      fail(line, "smtp.oauth2 needs one credential: clientsecret, certificate or serviceaccountkey");
      return;
    }
    if (credentials.size() > 1) {
      fail(credentials[1].first, fmt::format("smtp.oauth2 takes one credential, but {} and {} are both set",
                                             credentials[0].second, credentials[1].second));
      return;
    }
    if (!out->ClientSecret.empty()) out->Grant = OAuth2Grant::ClientSecret;
    if (!out->Certificate.empty()) out->Grant = OAuth2Grant::Certificate;
    if (!out->ServiceAccountKey.empty()) out->Grant = OAuth2Grant::ServiceAccount;

    // The request carries the secret or a signed assertion: never in clear text.
    if (!out->TokenURL.empty() && !startsWithNoCase(out->TokenURL, "https://")) {
      fail(lines["tokenurl"], fmt::format("smtp.oauth2.tokenurl must be an https:// address, not '{}'", out->TokenURL));
    }
    if (out->Grant != OAuth2Grant::ServiceAccount) {
      // A service account's key file names both; the others have nowhere else to take them from.
      if (out->TokenURL.empty()) fail(line, "smtp.oauth2.tokenurl is missing (the token endpoint, https://...)");
      if (out->ClientID.empty()) fail(line, "smtp.oauth2.clientid is missing (the application (client) ID)");
    }
    if (out->Grant == OAuth2Grant::Certificate) {
      const std::string problem = certificateReferenceProblem(out->Certificate);
      if (!problem.empty()) fail(lines["certificate"], "smtp.oauth2.certificate: " + problem);
    }
    if (out->Scope.empty()) {
      out->Scope = out->Grant == OAuth2Grant::ServiceAccount ? "https://mail.google.com/"
                                                             : "https://outlook.office365.com/.default";
    }
  }

  // Which sign-in the smtp keys ask for: XOAUTH2 (oauth2 and smtpuser),
  // PLAIN (smtpuser, with smtppass or without), or none for a relay
  // (neither). A password that nobody signs in with is a mistake.
  void checkSignIn(const SMTPConfig& s, int passLine) {
    if (s.OAuth2.Enabled) {
      if (!s.Pass.empty()) {
        fail(passLine, "smtp.smtppass must be empty when smtp.oauth2 is set: the sign-in uses a token");
      }
      if (s.User.empty()) fail(s.OAuth2.Line, "smtp.oauth2 needs smtp.smtpuser: the mailbox that sends");
      return;
    }
    if (s.User.empty() && !s.Pass.empty()) {
      fail(passLine,
           "smtp.smtppass is set without smtp.smtpuser: set both to sign in, or neither for a relay that takes "
           "mail without sign-in");
    }
  }

  void decodeBoolMap(const Node* n, std::map<std::string, bool>* out) {
    if (isNull(n)) return;
    if (n->kind != Node::Kind::Mapping) return typeError(n, "map[string]bool");
    const std::vector<Entry>* list = entries(n);
    if (!list) return;
    for (const auto& [k, v] : *list) {
      if (k->kind == Node::Kind::Sequence || k->kind == Node::Kind::Mapping) {
        typeError(k, "string");
        continue;
      }
      bool b = false;
      decodeBool(v, &b);
      (*out)[keyText(k)] = b;
    }
  }

  void decodeConfig(const Node* root, Config* cfg) {
    decodeRecord(root, "Config", [&](const std::string& key, const Node* v) {
      if (key == "database") {
        decodeRecord(v, "DatabaseConfig", [&](const std::string& k, const Node* x) {
          if (k == "connectionstring") return decodeConnectionString(x, &cfg->Database.ConnectionString), true;
          return false;
        });
      } else if (key == "query") {
        decodeRecord(v, "QueryConfig", [&](const std::string& k, const Node* x) {
          QueryConfig& q = cfg->Query;
          if (k == "gobackdays") return decodeInt(x, &q.GoBackDays), true;
          if (k == "requireddays") return decodeInt(x, &q.RequiredDays), true;
          if (k == "showDoors") return decodeBool(x, &q.ShowDoors), true;
          if (k == "showAvgFirstSeen") return decodeBool(x, &q.ShowAvgFirstSeen), true;
          if (k == "showLastSeen") return decodeBool(x, &q.ShowLastSeen), true;
          if (k == "firstSeenGlobal") return decodeBool(x, &q.FirstSeenGlobal), true;
          return false;
        });
      } else if (key == "doors") {
        decodeStringList(v, &cfg->Doors);
      } else if (key == "smtp") {
        int passLine = 0;
        const size_t errorsBefore = errors.size();
        decodeRecord(v, "SMTPConfig", [&](const std::string& k, const Node* x) {
          SMTPConfig& s = cfg->SMTP;
          if (k == "smtphost") return decodeString(x, &s.Host), true;
          if (k == "smtpport") return decodeInt(x, &s.Port), true;
          if (k == "smtpuser") return decodeString(x, &s.User), true;
          if (k == "smtppass") return passLine = keyLine, decodeString(x, &s.Pass), true;
          if (k == "sendfrom") return decodeString(x, &s.SendFrom), true;
          if (k == "sendto") return decodeString(x, &s.SendTo), true;
          if (k == "oauth2") return decodeOAuth2(x, keyLine, &s.OAuth2), true;
          return false;
        });
        // The pairing of the keys is judged only when each of them decoded.
        if (errors.size() == errorsBefore) checkSignIn(cfg->SMTP, passLine);
      } else if (key == "carrierfields") {
        decodeBoolMap(v, &cfg->CarrierFields);
      } else if (key == "entrancefields") {
        decodeBoolMap(v, &cfg->EntranceFields);
      } else if (key == "report") {
        decodeRecord(v, "ReportConfig", [&](const std::string& k, const Node* x) {
          if (k == "customername") return decodeString(x, &cfg->Report.CustomerName), true;
          if (k == "partnername") return decodeString(x, &cfg->Report.PartnerName), true;
          if (k == "keepdays") return decodeKeepDays(x, &cfg->Report.KeepDays), true;
          return false;
        });
      } else {
        return false;
      }
      return true;
    });
  }
};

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

Result<Config> decodeConfig(std::istream& in) {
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
  if (!doc.ok()) return doc.status();
  Config cfg;
  Decoder d;
  d.doc = &doc.value();
  if (doc.value().root()) d.decodeConfig(doc.value().root(), &cfg);
  if (!d.refusal.empty()) return Status::Error(d.refusal);
  if (!d.errors.empty()) {
    std::string msg = "yaml: unmarshal errors:";
    for (const auto& e : d.errors) msg += "\n  " + e;
    return Status::Error(msg);
  }
  return cfg;
}

}  // namespace marvok
