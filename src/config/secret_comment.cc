/*
 * Looks at the source text just after a plain scalar and adds a warning to the decoder when a
 * comment follows on the same line.
 */
#include "config/secret_comment.h"

#include <fmt/format.h>

namespace marvok::config_decode {

void warnCommentAfterSecret(Decoder& d, const yaml::Node* n, std::string_view what) {
  if (!d.doc || n->kind != yaml::Node::Kind::Scalar || n->style != yaml::Node::Style::Plain) return;
  const std::string& t = d.doc->text();
  size_t i = n->sourceEnd;
  // YAML starts a comment only after white space, so a '#' inside the value gives no warning.
  if (i >= t.size() || (t[i] != ' ' && t[i] != '\t')) return;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  if (i >= t.size() || t[i] != '#') return;
  const int line = d.doc->position(i).first;
  d.warnings.push_back(fmt::format(
      "⚠️ config.yaml line {}: {} is followed by ' #', and YAML reads what follows as a comment, not as part of the "
      "value: if '#' belongs to the value, put the value in single quotes",
      line, what));
}

}  // namespace marvok::config_decode
