// A small YAML document tree with source lines, built from yaml-cpp's parser
// events. Unlike yaml-cpp's own nodes it keeps repeated mapping keys, how a
// scalar was written (plain or quoted) and where every node came from, which
// the strict configuration decoder needs for its messages.
#pragma once

#include <istream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"

namespace marvok::yaml {

struct Node {
  enum class Kind { Null, Scalar, Sequence, Mapping };
  Kind kind = Kind::Null;
  int line = 0;        // 1-based line of the node's start
  std::string tag;     // "?" plain, "!" quoted, or an explicit tag
  std::string value;   // scalar text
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
  // Parses the first document of `in`. Sets *empty when the stream holds no
  // document at all (nothing but comments or white space). Errors read
  // "yaml: line N: ...".
  static Result<Document> Parse(std::istream& in, bool* empty);

  const Node* root() const { return root_; }

  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

 private:
  friend class TreeBuilder;
  std::vector<std::unique_ptr<Node>> nodes_;
  const Node* root_ = nullptr;
};

}  // namespace marvok::yaml
