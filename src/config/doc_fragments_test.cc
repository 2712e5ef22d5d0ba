// The config.yaml fragments in README.md, HACKING.md and docs/*.md decode as
// the program decodes config.yaml, so that a reader who copies one gets what
// the page promises.
//
// Each ```yaml block follows a marker, an HTML comment the page does not show:
//   <!-- config -->                 top-level keys, merged into the sample
//   <!-- config: smtp -->           the lines under smtp: (or query, doors, smtp.oauth2, ...)
//   <!-- config: database, alternatives -->   each key line on its own (choices of one line)
//   <!-- config: query, fails: TEXT -->       a mistake shown on purpose: must be refused
//                                             with TEXT, which the page must show too
// Fragments are partial: each is merged into packaging/config.sample.yaml
// (its keys replace the sample's keys of the same name) and the whole is
// loaded with loadConfig, checks included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/load_config.h"
#include "support/temp_dir.h"

namespace marvok {
namespace {

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

size_t indentOf(const std::string& l) { return l.find_first_not_of(' ') == std::string::npos ? l.size() : l.find_first_not_of(' '); }
bool blank(const std::string& l) { return l.find_first_not_of(" \t\r") == std::string::npos; }
bool comment(const std::string& l) { return !blank(l) && l[indentOf(l)] == '#'; }
bool content(const std::string& l) { return !blank(l) && !comment(l); }

// The fragment's lines moved left so that its least indented content is at column 0.
std::vector<std::string> dedent(const std::vector<std::string>& lines) {
  size_t least = std::string::npos;
  for (const auto& l : lines) if (content(l)) least = std::min(least, indentOf(l));
  if (least == std::string::npos) least = 0;
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.substr(std::min(least, indentOf(l))));
  return out;
}

std::vector<std::string> indented(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(blank(l) ? "" : "  " + l);
  return out;
}

// "name" when `l` is a mapping entry "name: ..." at column 0.
std::string keyOf(const std::string& l) {
  static const std::regex entry(R"(^([^\s#'"\-][^:]*):(\s.*)?$)");
  std::smatch m;
  return std::regex_match(l, m, entry) ? m[1].str() : "";
}

// [begin, end) of the entry `key` at column 0 of `lines` and its deeper lines.
std::pair<size_t, size_t> entrySpan(const std::vector<std::string>& lines, const std::string& key) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (keyOf(lines[i]) != key) continue;
    size_t j = i + 1;
    while (j < lines.size() && (!content(lines[j]) || indentOf(lines[j]) > 0)) ++j;
    return {i, j};
  }
  return {lines.size(), lines.size()};
}

// `children` (dedented lines of one mapping) merged into `parent` (dedented
// lines of the same mapping): entries of the same name are replaced.
std::vector<std::string> mergeMapping(std::vector<std::string> parent, const std::vector<std::string>& children) {
  for (const auto& l : children) {
    const std::string k = keyOf(l);
    if (k.empty()) continue;
    auto [b, e] = entrySpan(parent, k);
    parent.erase(parent.begin() + static_cast<long>(b), parent.begin() + static_cast<long>(e));
  }
  parent.insert(parent.end(), children.begin(), children.end());
  return parent;
}

bool isMappingBody(const std::vector<std::string>& lines) {
  for (const auto& l : lines) if (content(l)) return !keyOf(l).empty();
  return false;
}

// The sample with the top-level entry `key` replaced by, or merged with, `body`.
std::string mergeInto(const std::string& sample, const std::string& key, const std::vector<std::string>& body) {
  std::vector<std::string> lines = linesOf(sample);
  auto [b, e] = entrySpan(lines, key);
  std::vector<std::string> old(lines.begin() + static_cast<long>(std::min(b + 1, e)), lines.begin() + static_cast<long>(e));
  const bool inlineValue = b < lines.size() && lines[b].find_first_not_of(' ', key.size() + 1) != std::string::npos &&
                           lines[b][lines[b].find_first_not_of(' ', key.size() + 1)] != '#';
  std::vector<std::string> merged = body;
  if (b < lines.size() && !inlineValue && isMappingBody(body) && isMappingBody(dedent(old))) {
    merged = mergeMapping(dedent(old), body);
  }
  std::vector<std::string> entry = {key + ":"};
  for (const auto& l : indented(merged)) entry.push_back(l);
  lines.erase(lines.begin() + static_cast<long>(b), lines.begin() + static_cast<long>(e));
  lines.insert(lines.begin() + static_cast<long>(b), entry.begin(), entry.end());
  return joinLines(lines);
}

// The fragment placed where its marker says: "" for top-level keys, else a
// key or a dotted path of keys.
std::string placed(const std::string& sample, const std::string& key, const std::vector<std::string>& fragment) {
  std::vector<std::string> body = dedent(fragment);
  if (key.empty()) {
    std::string out = sample;
    for (size_t i = 0; i < body.size(); ++i) {
      const std::string k = keyOf(body[i]);
      if (k.empty()) continue;
      auto [b, e] = entrySpan(body, k);
      if (content(body[b].substr(k.size() + 1))) {
        // A value on the key's own line ("doors: [a, b]") replaces the entry as written.
        std::vector<std::string> ls = linesOf(out);
        auto [ob, oe] = entrySpan(ls, k);
        ls.erase(ls.begin() + static_cast<long>(ob), ls.begin() + static_cast<long>(oe));
        ls.insert(ls.begin() + static_cast<long>(ob), body.begin() + static_cast<long>(b),
                  body.begin() + static_cast<long>(e));
        out = joinLines(ls);
      } else {
        std::vector<std::string> children(body.begin() + static_cast<long>(b) + 1, body.begin() + static_cast<long>(e));
        out = mergeInto(out, k, dedent(children));
      }
      i = e - 1;
    }
    return out;
  }
  const size_t dot = key.rfind('.');
  if (dot != std::string::npos) {  // "smtp.oauth2": the lines under oauth2: under smtp:
    std::vector<std::string> wrapped = {key.substr(dot + 1) + ":"};
    for (const auto& l : indented(body)) wrapped.push_back(l);
    return placed(sample, key.substr(0, dot), wrapped);
  }
  return mergeInto(sample, key, body);
}

struct Marker {
  bool valid = false;
  std::string key;
  bool alternatives = false;
  bool expectFailure = false;
  std::string fails;
};

Marker parseMarker(const std::string& line) {
  static const std::regex form(R"(^\s*<!--\s*config(?::\s*([^,>]*?))?\s*(,\s*alternatives)?\s*(?:,\s*fails:\s*(.*?))?\s*-->\s*$)");
  std::smatch m;
  Marker mk;
  if (!std::regex_match(line, m, form)) return mk;
  mk.valid = true;
  mk.key = m[1].str();
  mk.alternatives = m[2].matched;
  mk.expectFailure = m[3].matched;
  mk.fails = m[3].str();
  return mk;
}

// What is wrong with the fragments of one page; empty when each decodes as
// its marker says. `checked` counts the fragments decoded.
std::vector<std::string> fragmentFaults(const std::string& name, const std::string& page, const std::string& sample,
                                        int* checked) {
  std::vector<std::string> faults;
  const std::vector<std::string> lines = linesOf(page);
  std::string shown;  // the page without its markers, for "the text the page shows"
  for (const auto& l : lines) if (l.find("<!--") == std::string::npos) shown += l + "\n";
  testing::TempDir dir;
  const std::string file = dir.file("config.yaml");

  auto decode = [&](const std::string& text) {
    dir.write("config.yaml", text);
    Result<Config> r = loadConfig(file);
    return r.ok() ? std::string() : r.status().message();
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    const size_t fence = lines[i].find("```");
    const bool opensYaml = fence != std::string::npos && blank(lines[i].substr(0, fence)) &&
                           lines[i].substr(fence + 3) == "yaml";
    const Marker mk = parseMarker(lines[i]);
    if (lines[i].compare(indentOf(lines[i]), 11, "<!-- config") == 0 && !mk.valid) {
      faults.push_back(name + ":" + std::to_string(i + 1) + ": a marker this test cannot read: " + lines[i]);
    }
    if (!opensYaml) continue;
    size_t before = i;
    while (before > 0 && blank(lines[before - 1])) --before;
    const Marker marker = before > 0 ? parseMarker(lines[before - 1]) : Marker{};
    const std::string where = name + ":" + std::to_string(i + 1);
    std::vector<std::string> fragment;
    size_t j = i + 1;
    for (; j < lines.size() && lines[j].find("```") == std::string::npos; ++j) fragment.push_back(lines[j]);
    i = j;
    if (!marker.valid) {
      faults.push_back(where + ": a yaml block without a <!-- config: ... --> marker");
      continue;
    }
    std::vector<std::vector<std::string>> tries;
    if (marker.alternatives) {
      for (const auto& l : fragment) if (content(l)) tries.push_back({l});
    } else {
      tries.push_back(fragment);
    }
    for (const auto& t : tries) {
      ++*checked;
      const std::string text = placed(sample, marker.key, t);
      const std::string error = decode(text);
      const std::string what = where + (marker.alternatives ? " (" + t.front() + ")" : "");
      if (!marker.expectFailure && !error.empty()) {
        faults.push_back(what + ": refused: " + error + "\n--- as decoded:\n" + text);
      } else if (marker.expectFailure && error.empty()) {
        faults.push_back(what + ": shown as a mistake, but it decodes");
      } else if (marker.expectFailure && error.find(marker.fails) == std::string::npos) {
        faults.push_back(what + ": refused with \"" + error + "\", not with \"" + marker.fails + "\"");
      } else if (marker.expectFailure && shown.find(marker.fails) == std::string::npos) {
        faults.push_back(what + ": the page does not show the text \"" + marker.fails + "\"");
      }
    }
  }
  return faults;
}

std::string sample() { return readFile(std::filesystem::path(MARVOK_SOURCE_DIR) / "packaging/config.sample.yaml"); }

TEST(DocFragments, TheSampleConfigurationLoadsWhole) {
  testing::TempDir dir;
  dir.write("config.yaml", sample());
  Result<Config> r = loadConfig(dir.file("config.yaml"));
  ASSERT_TRUE(r.ok()) << r.status().ToString();
  EXPECT_EQ(r.value().Doors, (std::vector<std::string>{"Main Entrance", "Staff Gate"}));
}

TEST(DocFragments, EveryFragmentOnThePagesDecodesAsMarked) {
  const std::filesystem::path root(MARVOK_SOURCE_DIR);
  std::vector<std::filesystem::path> pages = {root / "README.md", root / "HACKING.md"};
  std::vector<std::filesystem::path> docs;
  for (const auto& e : std::filesystem::directory_iterator(root / "docs")) {
    if (e.path().extension() == ".md") docs.push_back(e.path());
  }
  std::sort(docs.begin(), docs.end());
  pages.insert(pages.end(), docs.begin(), docs.end());
  int checked = 0;
  for (const auto& p : pages) {
    if (!std::filesystem::exists(p)) continue;
    for (const auto& f : fragmentFaults(p.lexically_relative(root).string(), readFile(p), sample(), &checked)) {
      ADD_FAILURE() << f;
    }
  }
  // The configuration and database pages alone hold more than this; fewer
  // means the blocks were not found.
  EXPECT_GE(checked, 10);
}

// The harness itself: a page with each kind of fault is caught, and a
// fragment under a key it merges into keeps the sample's other keys.
TEST(DocFragments, FaultsOfAPageAreFound) {
  struct Case {
    const char* name;
    const char* page;
    const char* fault;  // a part of a fault expected; "" for none
  };
  const Case cases[] = {
      {"partial smtp keys merge into the sample", "<!-- config: smtp -->\n```yaml\nsmtpport: 465\n```\n", ""},
      {"a dotted key nests", "<!-- config: query.extra -->\n```yaml\na: 1\n```\n",
       "field extra not found in type QueryConfig"},
      {"misspelt key", "<!-- config: smtp -->\n```yaml\nsmtpPort: 25\n```\n", "field smtpPort not found in type SMTPConfig"},
      {"no marker", "Text.\n\n```yaml\nquery:\n  gobackdays: 3\n```\n", "without a <!-- config"},
      {"unreadable marker", "<!-- config; smtp -->\n```yaml\nsmtpport: 25\n```\n", "cannot read"},
      {"a mistake that decodes", "<!-- config: query, fails: field -->\n```yaml\ngobackdays: 3\n```\n",
       "shown as a mistake, but it decodes"},
      {"a mistake refused with another text",
       "<!-- config: query, fails: not valid UTF-8 -->\n```yaml\ngobackdays: x\n```\nnot valid UTF-8\n",
       "not with \"not valid UTF-8\""},
      {"a mistake whose text the page does not show",
       "<!-- config: query, fails: cannot unmarshal -->\n```yaml\ngobackdays: x\n```\n", "does not show"},
      {"one bad alternative of three",
       "<!-- config: database, alternatives -->\n```yaml\n  # a\n  connectionstring: 'a'\n"
       "  connectionstring: \"b\\q\"\n  connectionstring: 'c'\n```\n",
       "unknown escape character"},
      {"a required key emptied", "<!-- config -->\n```yaml\nsmtp:\n  smtphost: ''\n```\n", "required SMTP fields"},
      {"a list replaces the sample's doors", "<!-- config -->\n```yaml\ndoors:\n  - A\n```\n", ""},
  };
  for (const auto& c : cases) {
    int checked = 0;
    const std::vector<std::string> faults = fragmentFaults("page.md", c.page, sample(), &checked);
    if (std::string(c.fault).empty()) {
      EXPECT_TRUE(faults.empty()) << c.name << ": " << (faults.empty() ? "" : faults.front());
      EXPECT_GE(checked, 1) << c.name;
    } else {
      const bool found = std::any_of(faults.begin(), faults.end(),
                                     [&](const std::string& f) { return f.find(c.fault) != std::string::npos; });
      EXPECT_TRUE(found) << c.name << ": " << (faults.empty() ? "no fault found" : faults.front());
    }
  }
}

}  // namespace
}  // namespace marvok
