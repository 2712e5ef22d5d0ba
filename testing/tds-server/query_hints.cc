/*
 * Separates a query's tokens from the OPTION clause after them. A first scan finds where the
 * clause starts, a second reads its hints one by one, and the result carries the end of the query
 * proper with the hint texts or a syntax error.
 */
#include "query_hints.h"

namespace tdsserver {

QueryHints splitQueryHints(const std::vector<Token>& t, size_t b, size_t e) {
  QueryHints out;
  out.queryEnd = e;
  int depth = 0;
  size_t option = e;
  for (size_t i = b; i < e; ++i) {
    if (isOp(t[i], "(")) ++depth;
    if (isOp(t[i], ")")) --depth;
    // Depth 0 passes over an OPTION inside a subquery, and the parenthesis test leaves a plain
    // name "option" alone.
    if (depth == 0 && isWord(t[i], "option") && i + 1 < e && isOp(t[i + 1], "(")) {
      option = i;
      break;
    }
  }
  if (option == e) return out;
  out.queryEnd = option;
  auto syntax = [&](const Token& at) {
    out.error = SqlError{102, "Incorrect syntax near '" + at.text + "'."};
    return out;
  };
  size_t i = option + 2;
  for (;;) {
    if (i >= e) return syntax(t[e - 1]);
    const Token& hint = t[i];
    if (isWord(hint, "recompile") || isWord(hint, "optimize") || isWord(hint, "loop") || isWord(hint, "hash") ||
        isWord(hint, "merge") || isWord(hint, "force")) {
      // RECOMPILE, OPTIMIZE FOR UNKNOWN, LOOP/HASH/MERGE JOIN, FORCE ORDER
      std::string text = hint.text;
      ++i;
      while (i < e && (t[i].type == Tok::Ident) && !isOp(t[i], ",")) text += " " + t[i++].text;
      out.hints.push_back(text);
    } else if (isWord(hint, "maxdop") && i + 1 < e && t[i + 1].type == Tok::Number) {
      out.hints.push_back("MAXDOP " + t[i + 1].text);
      i += 2;
    } else {
      return syntax(hint);
    }
    if (i < e && isOp(t[i], ",")) {
      ++i;
      continue;
    }
    // The closing parenthesis must be the last token of the range; anything after it is a syntax
    // error.
    if (i < e && isOp(t[i], ")") && i + 1 == e) return out;
    return syntax(i < e ? t[i] : t[e - 1]);
  }
}

}  // namespace tdsserver
