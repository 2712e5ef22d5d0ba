#include "config/sections.h"

#include <gtest/gtest.h>

#include <sstream>

#include "config/load_config.h"
#include "support/decode_text.h"

namespace marvok {
namespace {

using testing::errorOf;

// A YAML mapping that puts `key: ~` into the section at `path` (into its
// first entry for a list of entries).
std::string withKey(const std::string& path, const std::string& key, bool list = false) {
  std::string text, indent;
  size_t from = 0;
  while (from < path.size()) {
    const size_t dot = path.find('.', from);
    const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
    text += indent + part + ":\n";
    indent += "  ";
    from = dot == std::string::npos ? path.size() : dot + 1;
  }
  return text + indent + (list ? "- " : "") + key + ": ~\n";
}

// The tables are what hints about misspelt keys are drawn from, so each
// must list exactly what its section accepts, under the type name its
// messages use.
TEST(ConfigSections, EachTableListsWhatItsSectionAcceptsUnderItsTypeName) {
  const std::vector<ConfigSection> sections = configSections();
  ASSERT_GE(sections.size(), 6u);
  EXPECT_EQ(sections.front().path, "");
  for (const ConfigSection& s : sections) {
    SCOPED_TRACE(s.path);
    ASSERT_FALSE(s.keys.empty());
    for (std::string_view key : s.keys) {
      const std::string error = errorOf(withKey(s.path, std::string(key), s.listOfEntries));
      EXPECT_EQ(error.find("not found in type"), std::string::npos) << key << ": " << error;
    }
    const std::string unknown = errorOf(withKey(s.path, "nosuchkey", s.listOfEntries));
    EXPECT_NE(unknown.find("field nosuchkey not found in type " + s.typeName), std::string::npos) << unknown;
  }
}

}  // namespace
}  // namespace marvok
