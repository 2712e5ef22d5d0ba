// A small YAML document tree with source lines, built from yaml-cpp's parser
// events. Unlike yaml-cpp's own nodes it keeps repeated mapping keys, how a
// scalar was written (plain, quoted which way, or a block) with its text as
// written, and where every node came from, which the strict configuration
// decoder needs for its messages.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/status.h"

namespace marvok::yaml {

struct Node {
  enum class Kind { Null, Scalar, Sequence, Mapping };
  enum class Style { Plain, SingleQuoted, DoubleQuoted, Block };
  Kind kind = Kind::Null;
  int line = 0;        // 1-based line of the node's start
  std::string tag;     // "?" plain, "!" quoted, or an explicit tag
  std::string value;   // scalar text
  // Scalars: how the value was written, and where in Document::text() it
  // starts (after any anchor or tag: at the quote, the block indicator or
  // the first character) and ends. A quoted scalar ends after its closing
  // quote, a plain scalar after its last character (before any white space
  // or comment that follows); for block scalars the end is the end of the
  // text (no one needs to know where they stop).
  Style style = Style::Plain;
  size_t sourceBegin = 0;
  size_t sourceEnd = 0;
  std::vector<const Node*> items;                          // sequence items
  std::vector<std::pair<const Node*, const Node*>> pairs;  // mapping entries in order
};

// Collections nested deeper than this are refused while parsing: no
// configuration needs more than a handful of levels, and every walk over the
// tree stays well inside the stack.
inline constexpr int kMaxNesting = 256;

// Owns the nodes of one document. Aliases point at the anchored node; the
// nodes form no cycle, because an alias to a node that is still open (one
// that would contain itself) is refused.
class Document {
 public:
  // Parses the first document of `text` (UTF-8; a byte-order mark at the
  // start is dropped). Sets *empty when it holds no document at all (nothing but
  // comments or white space). Errors read "yaml: line N: ...".
  static Result<Document> Parse(std::string text, bool* empty);

  const Node* root() const { return root_; }

  // The text parsed, with each lone CR (a line end of its own in YAML, which
  // yaml-cpp does not know) made an LF: the same length, the same offsets.
  const std::string& text() const { return text_; }
  // A scalar as written (see Node::sourceBegin).
  std::string_view source(const Node& n) const {
    return std::string_view(text_).substr(n.sourceBegin, n.sourceEnd - n.sourceBegin);
  }
  // The 1-based line and column (counted in characters) of a byte offset
  // into text().
  std::pair<int, int> position(size_t offset) const;

  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

 private:
  friend class TreeBuilder;
  std::string text_;
  std::vector<std::unique_ptr<Node>> nodes_;
  const Node* root_ = nullptr;
};

}  // namespace marvok::yaml
