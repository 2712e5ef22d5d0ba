// The strict decoder's shared machinery: how a YAML node is judged as a
// string, a number, a truth value or a list, how mappings are merged, and
// how a section's keys are dispatched from its table. Each section of
// config.yaml has its own file (decode_*.cc) with its table of keys; the
// error texts follow the conventions of Go's widely used YAML reader, which
// site administrators and our existing documentation already know.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.h"
#include "config/hints.h"
#include "config/yaml_tree.h"

namespace marvok::config_decode {

// key -> the line it was written on, for the keys a section's file holds.
using KeyLines = std::map<std::string, int, std::less<>>;

struct Decoder;

// One key of a section: its name as written in the file and how its value
// is decoded into the section's record.
template <typename Record>
struct KeyRule {
  std::string_view name;
  void (*decode)(Decoder& d, const yaml::Node* value, Record* out);
};

struct Decoder {
  const yaml::Document* doc = nullptr;  // the document being decoded
  std::vector<std::string> errors;      // "line N: ..." each
  // A problem that ends decoding at once, as a single "yaml: line N: ..."
  // message in place of the collected ones.
  std::string refusal;
  // The line of the key whose value a rule is decoding; read it before
  // decoding anything nested.
  int keyLine = 0;
  // The dotted path of that key ("smtp.sendto"), and the line of every key
  // decoded so far by its path, for messages about a key that is missing.
  std::string keyPath;
  KeyLines keyPaths;
  // "line N: ..." each: what to change, for the administrator (config/hints.h).
  std::vector<std::string> hints;
  // What does not stop the run but may not be what was meant ("⚠️ ...").
  std::vector<std::string> warnings;

  void fail(int line, const std::string& text) { errors.push_back(fmt::format("line {}: {}", line, text)); }
  void refuse(int line, const std::string& text);
  void hint(int line, const std::string& text) {
    if (!text.empty()) hints.push_back(fmt::format("line {}: {}", line, text));
  }
  // The last part of keyPath: the key as written.
  std::string keyName() const { return keyPath.substr(keyPath.rfind('.') + 1); }

  // "!!str", "!!int", ... as the reader would resolve the node.
  static std::string kindOf(const yaml::Node* n);
  // Integers with an optional sign, "_" separators, 0x / 0o / 0b prefixes
  // and a leading zero for octal. *overflow is set for a well-formed integer
  // outside the 64-bit range.
  static bool parseInt(const std::string& text, int64_t* out, bool* overflow);
  // Plain decimal floats ("7.9", "-1.5e3", ".5") and the YAML infinities/NaN.
  static bool parseFloat(const std::string& text, double* out);

  static bool isNull(const yaml::Node* n) { return n->kind == yaml::Node::Kind::Null; }
  void typeError(const yaml::Node* n, const std::string& into);

  // Each leaves *out unchanged for a null value.
  void decodeString(const yaml::Node* n, std::string* out);
  void decodeInt(const yaml::Node* n, int64_t* out);
  void decodeBool(const yaml::Node* n, bool* out);
  void decodeStringList(const yaml::Node* n, std::vector<std::string>* out);
  void decodeBoolMap(const yaml::Node* n, std::map<std::string, bool>* out);

  using Entry = std::pair<const yaml::Node*, const yaml::Node*>;
  // The entries of a mapping as the decoder sees them: its own keys in
  // order, with "<<" merges expanded in place; own keys win over merged
  // ones and earlier merges over later ones. Returns nullptr (after
  // reporting it) when a key is repeated, in which case the mapping is not
  // decoded, or when decoding was refused.
  const std::vector<Entry>* entries(const yaml::Node* map, int depth = 0);

  // Decodes a mapping through its section's table: each key found in
  // `rules` is decoded into *out, any other is "field K not found in type
  // T". Returns the lines of the keys that were found.
  template <typename Record>
  KeyLines decodeSection(const yaml::Node* n, std::string_view typeName, std::span<const KeyRule<Record>> rules,
                         Record* out) {
    KeyLines lines;
    if (isNull(n)) return lines;
    if (n->kind != yaml::Node::Kind::Mapping) {
      typeError(n, std::string(typeName));
      return lines;
    }
    const std::vector<Entry>* list = entries(n);
    if (!list) return lines;
    const std::string parent = keyPath;  // the key whose value this mapping is
    for (const auto& [k, v] : *list) {
      const std::string key = keyText(k);
      keyLine = k->line;
      const KeyRule<Record>* rule = nullptr;
      for (const KeyRule<Record>& r : rules)
        if (r.name == key) rule = &r;
      if (!rule) {
        fail(k->line, fmt::format("field {} not found in type {}", key, typeName));
        hint(k->line, unknownKeyHint(typeName, key));
        continue;
      }
      lines[key] = k->line;
      keyPath = parent.empty() ? key : parent + "." + key;
      keyPaths[keyPath] = k->line;
      rule->decode(*this, v, out);
      keyLine = k->line;
    }
    keyPath = parent;
    return lines;
  }

  static std::string keyText(const yaml::Node* k) { return k->kind == yaml::Node::Kind::Scalar ? k->value : ""; }
  // A text as Go's %q would show it inside double quotes.
  static std::string escape(const std::string& s);

 private:
  // Merge chains longer than this, and expansions that together handle more
  // entries than that, are refused: no real configuration comes near them,
  // and they bound the time and stack that a hostile file can take.
  static constexpr int kMaxMergeDepth = 64;
  static constexpr size_t kMaxEntriesExpanded = 100000;

  // A mapping's entries after merging, worked out once per mapping.
  struct Expansion {
    bool done = false;  // false while it is being worked out
    bool ok = false;    // false: a repeated key; the mapping is not decoded
    std::vector<Entry> list;
  };
  std::map<const yaml::Node*, Expansion> expansions_;
  size_t entriesExpanded_ = 0;

  bool count(int line);
  static bool isMergeKey(const yaml::Node* k) {
    return k->kind == yaml::Node::Kind::Scalar && k->tag == "?" && k->value == "<<";
  }
};

// The names of a table's keys, in the table's order.
template <typename Record>
std::vector<std::string_view> keyNames(std::span<const KeyRule<Record>> rules) {
  std::vector<std::string_view> names;
  for (const KeyRule<Record>& r : rules) names.push_back(r.name);
  return names;
}

}  // namespace marvok::config_decode
