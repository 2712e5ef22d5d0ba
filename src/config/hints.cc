#include "config/hints.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>

#include "config/sections.h"

namespace marvok {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Edits (insert, delete, replace, swap two neighbours) from a to b.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string sectionName(const ConfigSection& s) { return s.path.empty() ? "the top level" : "'" + s.path + ":'"; }

constexpr size_t kLongestKeyCompared = 64;
// A file with a mistake on every line gets this many syntax hints, and the
// reader's message says where to look further.
constexpr size_t kMaxSyntaxHints = 20;

bool isKeyChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

std::string unknownKeyHint(std::string_view typeName, std::string_view key) {
  const std::vector<ConfigSection> sections = configSections();
  const auto own = std::find_if(sections.begin(), sections.end(),
                                [&](const ConfigSection& s) { return s.typeName == typeName; });
  if (own == sections.end()) return "";
  const std::string wanted = lower(key);
  std::string_view best;
  size_t bestDistance = std::string::npos;
  for (std::string_view k : own->keys) {
    // A text far longer than any key is close to none (and would cost its
    // length times the key's in the comparison).
    if (k == key || wanted.size() > kLongestKeyCompared) continue;
    const size_t dist = editDistance(wanted, lower(k));
    if (dist < bestDistance) bestDistance = dist, best = k;
  }
  if (bestDistance == 0) {
    return fmt::format("'{}' is written '{}': keys are matched exactly, including the letter case", key, best);
  }
  // A key of another section, written in the wrong place.
  for (const ConfigSection& s : sections) {
    if (&s == &*own) continue;
    for (std::string_view k : s.keys) {
      if (k == key) {
        return fmt::format("'{}' belongs in {}, not in {}: move it there", key, sectionName(s), sectionName(*own));
      }
    }
  }
  // About one mistyped letter in three is still recognisable.
  if (!best.empty() && bestDistance <= std::max<size_t>(1, best.size() / 3)) {
    return fmt::format("'{}' is not a key of {}: did you mean '{}'? (the keys there: {})", key, sectionName(*own),
                       best, fmt::join(own->keys, ", "));
  }
  return fmt::format("'{}' is not a key of {}; the keys there: {}", key, sectionName(*own), fmt::join(own->keys, ", "));
}

std::vector<std::string> syntaxHints(std::string_view text) {
  std::vector<std::string> hints;
  int line = 0;
  size_t start = 0;
  while (start < text.size() && hints.size() < kMaxSyntaxHints) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view l = text.substr(start, end - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    start = end + 1;
    ++line;
    size_t indent = 0;
    bool tab = false;
    while (indent < l.size() && (l[indent] == ' ' || l[indent] == '\t')) tab |= l[indent++] == '\t';
    if (indent == l.size() || l[indent] == '#') continue;  // blank or a comment
    if (tab) {
      hints.push_back(fmt::format(
          "line {}: the line is indented with a tab: YAML indents with spaces only; replace the tab with spaces",
          line));
      continue;
    }
    // "key:value": without a space the whole is one text, and the reader
    // trips over the next line.
    size_t k = indent;
    while (k < l.size() && isKeyChar(l[k])) ++k;
    if (k > indent && k + 1 < l.size() && l[k] == ':' && l[k + 1] != ' ' && l[k + 1] != '\t' && l[k + 1] != ':' &&
        l[k + 1] != '/') {
      const std::string_view key = l.substr(indent, k - indent);
      hints.push_back(fmt::format("line {}: '{}' has no space after its colon: write '{}: {}'", line,
                                  std::string(l.substr(indent)), key, std::string(l.substr(k + 1))));
    }
  }
  return hints;
}

std::string hintBlock(const std::vector<std::string>& hints) {
  std::string out;
  for (const std::string& h : hints) out += "💡 " + h + "\n";
  return out;
}

}  // namespace marvok
