/*
 * Walks the WITH list one CTE at a time, splits a plain select list at its top-level commas and
 * marks for removal each item that isRanking accepts and whose alias occurs nowhere else in the
 * query. The marks sit in one table indexed by token position, and the result is written in a
 * single pass at the end. The walk stops at the first CTE whose shape it can't follow; marks made
 * before that still count.
 */
#include "unused_rankings.h"

#include <set>
#include <string>

namespace tdsserver {

namespace {

bool isName(const Token& t) { return t.type == Tok::Ident || t.type == Tok::QuotedIdent; }

// The index of the ")" that closes the "(" at `open`, or e.
size_t closing(const std::vector<Token>& t, size_t open, size_t e) {
  int depth = 0;
  for (size_t i = open; i < e; ++i) {
    if (isOp(t[i], "(")) ++depth;
    if (isOp(t[i], ")") && --depth == 0) return i;
  }
  return e;
}

// Whether [b, e) is exactly `ROW_NUMBER|RANK|DENSE_RANK ( ) OVER ( ... ) [AS] alias`;
// sets *alias.
bool isRanking(const std::vector<Token>& t, size_t b, size_t e, std::string* alias) {
  // Seven tokens is the shortest match: name ( ) OVER ( ) alias.
  if (e - b < 7) return false;
  if (!(isWord(t[b], "row_number") || isWord(t[b], "rank") || isWord(t[b], "dense_rank"))) return false;
  if (!isOp(t[b + 1], "(") || !isOp(t[b + 2], ")") || !isWord(t[b + 3], "over") || !isOp(t[b + 4], "(")) return false;
  size_t close = closing(t, b + 4, e);
  if (close >= e) return false;
  size_t at = close + 1;
  if (at < e && isWord(t[at], "as")) ++at;
  // The alias has to be the last token, so an expression such as `RANK() OVER (...) + 1 AS x` or a
  // ranking without an alias is refused.
  if (at + 1 != e || !isName(t[at])) return false;
  *alias = lowerAscii(t[at].text);
  return true;
}

}  // namespace

std::vector<Token> withoutUnreadRankings(const std::vector<Token>& t, size_t b, size_t e) {
  // Sized to e rather than e - b because it is indexed by position in t.
  std::vector<bool> drop(e, false);
  bool changed = false;
  bool star = false;
  // A multiplication such as `a * b` sets this too, and then nothing is removed.
  for (size_t i = b; i < e; ++i)
    if (isOp(t[i], "*") && !(i > b && isOp(t[i - 1], "(") && i + 1 < e && isOp(t[i + 1], ")"))) star = true;
  if (!star && b < e && isWord(t[b], "with")) {
    // Names used anywhere, counted per token, to tell whether an alias is read elsewhere.
    std::multiset<std::string> names;
    for (size_t i = b; i < e; ++i)
      if (isName(t[i])) names.insert(lowerAscii(t[i].text));
    size_t i = b + 1;
    while (i < e && isName(t[i])) {
      const bool columnList = i + 1 < e && isOp(t[i + 1], "(");
      size_t open = i + 1;
      // An unclosed column list makes this e + 1, which the open >= e test below catches.
      if (columnList) open = closing(t, i + 1, e) + 1;
      if (open < e && isWord(t[open], "as")) ++open;
      if (open >= e || !isOp(t[open], "(")) break;
      const size_t close = closing(t, open, e);
      if (close >= e) break;
      // The body's select list at its top level: SELECT item, item, ... FROM
      size_t s = open + 1;
      bool plain = !columnList && s < close && isWord(t[s], "select") && !isWord(t[s + 1], "distinct");
      int depth = 0;
      for (size_t k = s; k < close && plain; ++k) {
        if (isOp(t[k], "(")) ++depth;
        if (isOp(t[k], ")")) --depth;
        if (depth == 0 && (isWord(t[k], "union") || isWord(t[k], "intersect") || isWord(t[k], "except"))) plain = false;
      }
      if (plain) {
        std::vector<std::pair<size_t, size_t>> items;
        size_t from = s + 1, k = s + 1;
        depth = 0;
        // Without a FROM the last item is not recorded, so it always stays.
        for (; k < close; ++k) {
          if (isOp(t[k], "(")) ++depth;
          if (isOp(t[k], ")")) --depth;
          if (depth == 0 && (isOp(t[k], ",") || isWord(t[k], "from"))) {
            items.push_back({from, k});
            from = k + 1;
            if (isWord(t[k], "from")) break;
          }
        }
        std::vector<bool> keep(items.size(), true);
        size_t kept = items.size();
        // The kept count stops the last remaining item from being dropped, as a select list can't
        // be empty.
        for (size_t n = 0; n < items.size(); ++n) {
          std::string alias;
          // Read elsewhere when the name appears more often than as this alias.
          if (kept <= 1 || !isRanking(t, items[n].first, items[n].second, &alias) || names.count(alias) > 1) continue;
          keep[n] = false;
          --kept;
          changed = true;
          for (size_t x = items[n].first; x < items[n].second; ++x) drop[x] = true;
        }
        // A comma stays between two kept items only.
        for (size_t n = 0; n + 1 < items.size(); ++n) {
          // For `a, rn, b` without rn, the comma after a stays and the one after rn goes; for `a,
          // rk, dr` without both rankings, both commas go.
          bool keptAfter = false;
          for (size_t m = n + 1; m < items.size(); ++m) keptAfter = keptAfter || keep[m];
          if (!keep[n] || !keptAfter) drop[items[n].second] = true;
        }
      }
      i = close + 1;
      if (i < e && isOp(t[i], ",")) ++i;
      else break;
    }
  }
  std::vector<Token> out;
  out.reserve(e - b + 1);
  for (size_t i = b; i < e; ++i)
    if (!changed || !drop[i]) out.push_back(t[i]);
  Token end;
  end.type = Tok::End;
  // The closing token copies t[e] where there is one, but its type is forced to End because t[e]
  // may be an ordinary token of a longer batch.
  if (e < t.size()) end = t[e];
  end.type = Tok::End;
  out.push_back(end);
  return out;
}

}  // namespace tdsserver
