// Where a quoted scalar ends in the text as written: the decoder shows that
// text in its messages and compares it with the value read.
#include "config/yaml_tree.h"

#include <gtest/gtest.h>

namespace marvok::yaml {
namespace {

TEST(YamlTree, AQuotedScalarEndsAtItsOwnClosingQuote) {
  struct Case { const char* text; const char* source; const char* value; };
  const Case cases[] = {
      {"k: \"ends at \\\"\"\nnext: 1\n", "\"ends at \\\"\"", "ends at \""},
      {"k: \"a\\\"b\\\\\" # c\n", "\"a\\\"b\\\\\"", "a\"b\\"},
      {"k: 'it''s' # c\n", "'it''s'", "it's"},
      {"k: \"plain\"\n", "\"plain\"", "plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    bool empty = false;
    Result<Document> doc = Document::Parse(c.text, &empty);
    ASSERT_TRUE(doc.ok()) << doc.status().message();
    const Node* root = doc.value().root();
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->pairs.empty());
    const Node& value = *root->pairs.front().second;
    EXPECT_EQ(value.value, c.value);
    EXPECT_EQ(doc.value().source(value), c.source);
  }
}

}  // namespace
}  // namespace marvok::yaml
