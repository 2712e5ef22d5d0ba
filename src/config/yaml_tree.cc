#include "config/yaml_tree.h"

#include <fmt/format.h>
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/exceptions.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>

#include <map>
#include <memory>
#include <sstream>

namespace marvok::yaml {

class TreeBuilder : public YAML::EventHandler {
 public:
  explicit TreeBuilder(Document* doc) : doc_(doc) {}

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    // Only plain scalars resolve to null, so its tag is the plain one.
    add(make(Node::Kind::Null, mark, anchor, std::string(1, '?')));
  }
  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    auto it = anchors_.find(anchor);
    // yaml-cpp rejects unknown aliases itself; be safe anyway.
    if (it == anchors_.end()) return add(make(Node::Kind::Null, YAML::Mark(), 0, std::string(1, '?')));
    // An alias inside its own anchored collection would make the tree a
    // cycle, which every walk over it (merge keys above all) would follow
    // for ever.
    for (const Open& o : open_) {
      if (o.node == it->second.node) {
        throw Refused{mark.line + 1, it->second.name.empty()
                                         ? std::string("alias refers to a collection that contains it")
                                         : fmt::format("anchor '{}' value contains itself", it->second.name)};
      }
    }
    add(it->second.node);
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    Node* n = make(Node::Kind::Scalar, mark, anchor, tag);
    n->value = value;
    locate(n, mark);
    add(n);
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    checkNesting(mark);
    Node* n = make(Node::Kind::Sequence, mark, anchor, tag);
    add(n);
    open_.push_back({n, nullptr});
  }
  void OnSequenceEnd() override { open_.pop_back(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    checkNesting(mark);
    Node* n = make(Node::Kind::Mapping, mark, anchor, tag);
    add(n);
    open_.push_back({n, nullptr});
  }
  void OnMapEnd() override { open_.pop_back(); }
  // Comes just before the event of the node that carries the anchor.
  void OnAnchor(const YAML::Mark&, const std::string& name) override { anchorName_ = name; }

  // Thrown out of the parser for a document that is refused whole.
  struct Refused {
    int line;
    std::string what;
  };

 private:
  struct Open {
    Node* node;
    const Node* pendingKey;  // mappings: a key waiting for its value
  };
  struct Anchored {
    const Node* node;
    std::string name;  // as written, for messages
  };

  // Finds the scalar's text as written. The mark is where the node starts,
  // which is at its anchor or tag when it has them.
  void locate(Node* n, const YAML::Mark& mark) const {
    const std::string& t = doc_->text_;
    size_t p = mark.pos < 0 ? t.size() : std::min(static_cast<size_t>(mark.pos), t.size());
    while (p < t.size() && (t[p] == '&' || t[p] == '!')) {
      while (p < t.size() && !isBlank(t[p])) ++p;
      while (p < t.size() && (isBlank(t[p]) || t[p] == '#')) {
        if (t[p] == '#') {
          while (p < t.size() && t[p] != '\n') ++p;
        } else {
          ++p;
        }
      }
    }
    n->sourceBegin = p;
    n->sourceEnd = t.size();
    if (p == t.size()) return;
    if (n->tag == "?") {
      n->sourceEnd = plainEnd(t, p, n->value);
      return;
    }
    switch (t[p]) {
      case '"':
        n->style = Node::Style::DoubleQuoted;
        for (size_t q = p + 1; q < t.size(); ++q) {
          if (t[q] == '\\') {
            ++q;  // the escaped character, which may be a quote
          } else if (t[q] == '"') {
            n->sourceEnd = q + 1;
            break;
          }
        }
        break;
      case '\'':
        n->style = Node::Style::SingleQuoted;
        for (size_t q = p + 1; q < t.size(); ++q) {
          if (t[q] != '\'') continue;
          if (q + 1 < t.size() && t[q + 1] == '\'') {
            ++q;  // '' is a quote inside the value
          } else {
            n->sourceEnd = q + 1;
            break;
          }
        }
        break;
      case '|':
      case '>':
        n->style = Node::Style::Block;
        break;
      default:  // a plain scalar with an explicit tag
        n->sourceEnd = plainEnd(t, p, n->value);
        break;
    }
  }

  // Where a plain scalar that starts at `p` ends: its text is the value,
  // with each line break and the indentation around it folded into a space
  // (or into line feeds for empty lines), so the value is matched against
  // the text and every run of white space in the text against the value's.
  static size_t plainEnd(const std::string& t, size_t p, const std::string& value) {
    size_t i = p, j = 0;
    while (j < value.size() && i < t.size()) {
      if (t[i] == value[j]) {
        ++i, ++j;
      } else if (isBlank(t[i]) && (value[j] == ' ' || value[j] == '\n')) {
        while (i < t.size() && isBlank(t[i])) ++i;
        while (j < value.size() && (value[j] == ' ' || value[j] == '\n')) ++j;
      } else {
        break;  // not as expected; the end is where the two part
      }
    }
    return i;
  }

  static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  void checkNesting(const YAML::Mark& mark) const {
    if (open_.size() >= static_cast<size_t>(kMaxNesting)) {
      throw Refused{mark.line + 1, fmt::format("collections nested more than {} levels deep", kMaxNesting)};
    }
  }

  Node* make(Node::Kind kind, const YAML::Mark& mark, YAML::anchor_t anchor, std::string tag) {
    doc_->nodes_.push_back(std::make_unique<Node>());
    Node* n = doc_->nodes_.back().get();
    n->kind = kind;
    n->tag = std::move(tag);
    n->line = mark.line + 1;
    if (anchor != 0) anchors_[anchor] = Anchored{n, std::move(anchorName_)};
    anchorName_.clear();
    return n;
  }

  void add(const Node* n) {
    if (open_.empty()) {
      if (!doc_->root_) doc_->root_ = n;
      return;
    }
    Open& top = open_.back();
    if (top.node->kind == Node::Kind::Sequence) {
      top.node->items.push_back(n);
    } else if (!top.pendingKey) {
      top.pendingKey = n;
    } else {
      top.node->pairs.emplace_back(top.pendingKey, n);
      top.pendingKey = nullptr;
    }
  }

  Document* doc_;
  std::vector<Open> open_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  std::string anchorName_;  // of the next node, from OnAnchor
};

Result<Document> Document::Parse(std::string text, bool* empty) {
  Document doc;
  *empty = false;
  // yaml-cpp's positions do not count a byte-order mark: without it they
  // are offsets into the text.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // YAML's line ends are LF, CR LF and a lone CR; yaml-cpp knows the first
  // two only and would read a file saved with CR line ends as one line.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) text[i] = '\n';
  }
  doc.text_ = std::move(text);
  try {
    std::istringstream in(doc.text_);
    YAML::Parser parser(in);
    TreeBuilder builder(&doc);
    if (!parser.HandleNextDocument(builder)) {
      *empty = true;
      return Status::Error("EOF");
    }
  } catch (const TreeBuilder::Refused& r) {
    return Status::Error(fmt::format("yaml: line {}: {}", r.line, r.what));
  } catch (const YAML::Exception& e) {
    std::string msg = e.msg;
    // A Windows path or a named instance (SRV01\SQLEXPRESS) in double quotes.
    if (msg.rfind(YAML::ErrorMsg::INVALID_ESCAPE, 0) == 0) {
      msg += " (a backslash inside double quotes starts an escape: write the value in single quotes)";
    }
    if (e.mark.is_null()) return Status::Error("yaml: " + msg);
    return Status::Error(fmt::format("yaml: line {}: {}", e.mark.line + 1, msg));
  }
  return doc;
}

std::pair<int, int> Document::position(size_t offset) const {
  int line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80 && text_[i] != '\r') {
      ++column;  // the first byte of a character (the CR of CR LF is none)
    }
  }
  return {line, column};
}

}  // namespace marvok::yaml
