/*
 * Works out the names and types of a query's result columns from its tokens and the catalog,
 * without running it. resolveResultColumns starts a recursive descent: query reads the WITH part,
 * selectCore cuts up the SELECT, sources fills a scope from FROM, and expr types each select item,
 * going back to query for subqueries. Nested calls share one stack of CTEs, and scopes link
 * outward for correlated names. Text that can't be followed throws Unsupported and gives no answer
 * at all, while an expression that is merely of unknown type keeps its column, without a type.
 */
#include "result_types.h"

#include <algorithm>
#include <set>

namespace tdsserver {

namespace {

using Relation = std::vector<ResolvedColumn>;

struct Binding {
  std::string alias;  // lower case
  Relation columns;
};

struct Scope {
  std::vector<Binding> bindings;
  const Scope* outer = nullptr;  // correlated subqueries see the enclosing query
};

// An empty type means that the expression was read but its type is unknown. nullLiteral marks a
// bare NULL, whose Int type is a placeholder that ISNULL, COALESCE and CASE must not mix with real
// types.
struct ExprInfo {
  std::optional<SqlType> type;
  std::string columnName;  // set for a plain column reference
  bool nullLiteral = false;
};

// Thrown inside the resolver when the text is beyond it; caught at the top.
struct Unsupported {};

// Unquoted, these words can't be the alias of a source or start a column name. Without the check,
// "FROM t WHERE ..." would read WHERE as an alias of t.
const std::set<std::string> kClauseWords = {
    "from", "where", "group", "having", "order", "union", "except", "intersect", "option", "into", "for",
    "on", "join", "inner", "left", "right", "full", "cross", "outer", "apply", "with", "as", "when", "then",
    "else", "end", "and", "or", "not", "select", "offset", "fetch", "pivot", "unpivot", "tablesample"};

SqlType make(Kind k, bool nullable = true, int length = 0, int precision = 0, int scale = 0) {
  SqlType t;
  t.kind = k;
  t.length = length;
  t.precision = precision;
  t.scale = scale;
  t.nullable = nullable;
  return t;
}

class Resolver {
 public:
  Resolver(const std::vector<Token>& t, const Catalog& c, const ParamTypes& p) : toks_(t), catalog_(c), params_(p) {}

  // Resolves tokens [b, e) as a query with an optional WITH list. `outer` is the scope of the
  // enclosing query, or null at the top.
  Relation query(size_t b, size_t e, const Scope* outer) {
    size_t pos = b;
    size_t ctesPushed = 0;
    if (isWord(toks_[pos], "with")) {
      ++pos;
      for (;;) {
        const Token& name = toks_[pos];
        if (name.type != Tok::Ident && name.type != Tok::QuotedIdent) throw Unsupported();
        ++pos;
        std::vector<std::string> colNames;
        if (isOp(toks_[pos], "(")) {
          size_t close = match(pos, e);
          for (size_t i = pos + 1; i < close; ++i)
            if (toks_[i].type == Tok::Ident || toks_[i].type == Tok::QuotedIdent) colNames.push_back(toks_[i].text);
          pos = close + 1;
        }
        expectWord(pos++, "as");
        if (!isOp(toks_[pos], "(")) throw Unsupported();
        size_t close = match(pos, e);
        // A recursive CTE sees itself; the anchor (first branch) decides the types.
        Relation rel = query(pos + 1, close, outer);
        // Names from the CTE's column list replace those of its query by position; surplus names
        // on either side are ignored.
        for (size_t i = 0; i < colNames.size() && i < rel.size(); ++i) rel[i].name = colNames[i];
        // Pushed once its body is resolved, so the CTEs after it and the main query can use it. A
        // recursive reference after UNION needs no entry, because selectCore stops at the first
        // set operator.
        ctes_.push_back({lowerAscii(name.text), rel});
        ++ctesPushed;
        pos = close + 1;
        if (isOp(toks_[pos], ",")) {
          ++pos;
          continue;
        }
        break;
      }
    }
    while (isOp(toks_[pos], "(")) ++pos;  // (SELECT ...) UNION ...
    Relation r = selectCore(pos, e, outer);
    // Drops this query's own CTEs so that the enclosing query doesn't see them. A throw skips
    // this, which does no harm as it abandons the whole resolver.
    ctes_.resize(ctes_.size() - ctesPushed);
    return r;
  }

  // The expression must use up the whole range; a leftover token means the text was not
  // understood.
  ExprInfo exprRange(size_t b, size_t e, const Scope& scope) {
    size_t pos = b;
    ExprInfo info = expr(&pos, e, scope, 0);
    if (pos != e) throw Unsupported();
    return info;
  }

 private:
  const std::vector<Token>& toks_;
  const Catalog& catalog_;
  const ParamTypes& params_;
  std::vector<std::pair<std::string, Relation>> ctes_;

  // Index of the parenthesis that closes the one at `open`. Unbalanced text throws, so callers can
  // use the result unchecked.
  size_t match(size_t open, size_t e) const {
    int depth = 0;
    for (size_t i = open; i < e; ++i) {
      if (isOp(toks_[i], "(")) ++depth;
      if (isOp(toks_[i], ")") && --depth == 0) return i;
    }
    throw Unsupported();
  }

  void expectWord(size_t pos, const char* w) const {
    if (!isWord(toks_[pos], w)) throw Unsupported();
  }

  // First depth-0 position in [b, e) whose token is one of `words`, or e.
  size_t findWord(size_t b, size_t e, std::initializer_list<const char*> words) const {
    int depth = 0;
    for (size_t i = b; i < e; ++i) {
      if (isOp(toks_[i], "(")) ++depth;
      else if (isOp(toks_[i], ")")) --depth;
      else if (depth == 0)
        for (const char* w : words)
          if (isWord(toks_[i], w)) return i;
    }
    // Callers take e as "not found", which lets them use the result as the end of a range without
    // a special case.
    return e;
  }

  // Commas inside parentheses don't split: "a, f(b, c)" gives two ranges. There is always at least
  // one range, and empty input gives one empty range.
  std::vector<std::pair<size_t, size_t>> splitCommas(size_t b, size_t e) const {
    std::vector<std::pair<size_t, size_t>> out;
    int depth = 0;
    size_t start = b;
    for (size_t i = b; i < e; ++i) {
      if (isOp(toks_[i], "(")) ++depth;
      else if (isOp(toks_[i], ")")) --depth;
      else if (depth == 0 && isOp(toks_[i], ",")) {
        out.push_back({start, i});
        start = i + 1;
      }
    }
    out.push_back({start, e});
    return out;
  }

  // Resolves one SELECT. In a UNION, EXCEPT or INTERSECT this is the first branch, which alone
  // decides the names and types; the other branches are not read.
  Relation selectCore(size_t pos, size_t e, const Scope* outer) {
    expectWord(pos++, "select");
    if (isWord(toks_[pos], "distinct") || isWord(toks_[pos], "all")) ++pos;
    if (isWord(toks_[pos], "top")) {
      ++pos;
      if (isOp(toks_[pos], "(")) pos = match(pos, e) + 1;
      else ++pos;
      if (isWord(toks_[pos], "percent")) ++pos;
      if (isWord(toks_[pos], "with") && isWord(toks_[pos + 1], "ties")) pos += 2;
    }
    // The search stays at depth 0, so the ORDER in "OVER (ORDER BY x)" doesn't end the SELECT.
    size_t coreEnd = findWord(pos, e, {"union", "except", "intersect", "order", "option", "for"});
    size_t fromAt = findWord(pos, coreEnd, {"from", "into"});
    if (fromAt < coreEnd && isWord(toks_[fromAt], "into")) throw Unsupported();
    Scope scope;
    scope.outer = outer;
    if (fromAt < coreEnd) {
      // WHERE, GROUP BY and HAVING don't affect the result's columns and are never resolved.
      size_t fromEnd = findWord(fromAt + 1, coreEnd, {"where", "group", "having"});
      sources(fromAt + 1, fromEnd, &scope);
    }
    Relation out;
    // Without a FROM, fromAt equals coreEnd and the select list runs to the end of the SELECT.
    for (auto [b, ie] : splitCommas(pos, fromAt)) {
      if (b == ie) throw Unsupported();
      if (isOp(toks_[b], "*") && ie == b + 1) {
        // Sources come out in the order they were joined, each with its columns in their own
        // order.
        for (const auto& bind : scope.bindings) out.insert(out.end(), bind.columns.begin(), bind.columns.end());
        continue;
      }
      if (ie == b + 3 && isOp(toks_[b + 1], ".") && isOp(toks_[b + 2], "*")) {
        const Binding* bind = findBinding(scope, lowerAscii(toks_[b].text));
        if (!bind) throw Unsupported();
        out.insert(out.end(), bind->columns.begin(), bind->columns.end());
        continue;
      }
      // alias = expr
      if ((toks_[b].type == Tok::Ident || toks_[b].type == Tok::QuotedIdent) && isOp(toks_[b + 1], "=") && ie > b + 2) {
        // In "total = a + b" the first token is the column's name. It has to be handled before the
        // general case, where expr would take the equals sign as a comparison and return Bit.
        ExprInfo info = exprRange(b + 2, ie, scope);
        out.push_back({toks_[b].text, info.type});
        continue;
      }
      size_t p = b;
      // expr stops at the first token that is no operator, which is where an alias starts, with or
      // without AS. In "a + 1 n" it stops at n. With no alias, a plain column keeps its name and a
      // computed one has an empty name.
      ExprInfo info = expr(&p, ie, scope, 0);
      std::string name = info.columnName;
      if (p < ie && isWord(toks_[p], "as")) ++p;
      if (p < ie) {
        const Token& a = toks_[p];
        if (a.type != Tok::Ident && a.type != Tok::QuotedIdent && a.type != Tok::String && a.type != Tok::NString)
          throw Unsupported();
        name = a.text;
        ++p;
      }
      if (p != ie) throw Unsupported();
      out.push_back({name, info.type});
    }
    return out;
  }

  // Searches from the inner scope outward, so an alias in a subquery hides the same alias outside.
  // The pointer goes into the scope's own vector and is valid until that vector changes.
  const Binding* findBinding(const Scope& scope, const std::string& alias) const {
    for (const Scope* s = &scope; s; s = s->outer)
      for (const auto& b : s->bindings)
        if (b.alias == alias) return &b;
    return nullptr;
  }

  static void makeNullable(Binding* b) {
    for (auto& c : b->columns)
      if (c.type) c.type->nullable = true;
  }

  // Reads the FROM clause one source per turn: the comma or join words before it, the source, its
  // alias and hints, then its ON condition.
  void sources(size_t pos, size_t e, Scope* scope) {
    bool first = true;
    while (pos < e) {
      // leftOuter says that the new source can be missing from a joined row, rightOuter that the
      // sources before it can. LEFT sets the first, RIGHT the second, FULL both.
      bool leftOuter = false, rightOuter = false;
      if (!first) {
        if (isOp(toks_[pos], ",")) {
          ++pos;
        } else {
          if (isWord(toks_[pos], "inner")) ++pos;
          else if (isWord(toks_[pos], "left")) leftOuter = true, ++pos;
          else if (isWord(toks_[pos], "right")) rightOuter = true, ++pos;
          else if (isWord(toks_[pos], "full")) leftOuter = rightOuter = true, ++pos;
          else if (isWord(toks_[pos], "cross")) ++pos;
          else if (isWord(toks_[pos], "outer")) leftOuter = true, ++pos;  // OUTER APPLY
          // Skips the optional OUTER in LEFT OUTER JOIN and its kind; for OUTER APPLY the word is
          // already consumed and this finds APPLY.
          if (isWord(toks_[pos], "outer")) ++pos;
          if (!isWord(toks_[pos], "join") && !isWord(toks_[pos], "apply")) throw Unsupported();
          ++pos;
        }
      }
      first = false;
      Binding bind;
      const Token& t = toks_[pos];
      if (isOp(t, "(")) {
        size_t close = match(pos, e);
        if (!isWord(toks_[pos + 1], "select") && !isWord(toks_[pos + 1], "with")) throw Unsupported();
        // The scope built so far becomes the outer one, so a subquery under APPLY can use columns
        // of the sources to its left.
        bind.columns = query(pos + 1, close, scope);
        pos = close + 1;
      } else if (t.type == Tok::Ident || t.type == Tok::QuotedIdent) {
        std::vector<std::string> parts{t.text};
        ++pos;
        while (isOp(toks_[pos], ".") && (toks_[pos + 1].type == Tok::Ident || toks_[pos + 1].type == Tok::QuotedIdent)) {
          parts.push_back(toks_[pos + 1].text);
          pos += 2;
        }
        // Only the last part of a dotted name is looked up: dbo.orders finds orders.
        std::string name = parts.back();
        bind.alias = lowerAscii(name);
        if (isOp(toks_[pos], "(")) {
          size_t close = match(pos, e);
          if (lowerAscii(name) != "string_split") throw Unsupported();
          auto args = splitCommas(pos + 1, close);
          // The split values take the type of the input: varchar(50) gives varchar(50). Input that
          // is not text, or of unknown type, leaves nvarchar(max).
          SqlType valueType = make(Kind::NVarChar, true, kMaxLength);
          ExprInfo in = exprRange(args[0].first, args[0].second, *scope);
          if (in.type && isCharacter(in.type->kind)) {
            valueType.kind = isUnicode(in.type->kind) ? Kind::NVarChar : Kind::VarChar;
            valueType.length = in.type->length == kMaxLength || in.type->kind == Kind::Text || in.type->kind == Kind::NText
                                   ? kMaxLength : in.type->length;
          }
          bind.columns.push_back({"value", valueType});
          pos = close + 1;
        } else {
          bool found = false;
          // A CTE hides a table of the same name, but only for a name without a prefix. The search
          // runs backwards so that the CTE pushed last wins.
          if (parts.size() == 1)
            for (auto it = ctes_.rbegin(); it != ctes_.rend(); ++it)
              if (it->first == lowerAscii(name)) {
                bind.columns = it->second;
                found = true;
                break;
              }
          if (!found) {
            const Table* table = catalog_.find(name);
            if (!table) throw Unsupported();
            for (const auto& c : table->columns) bind.columns.push_back({c.name, c.type});
          }
        }
      } else {
        throw Unsupported();
      }
      if (isWord(toks_[pos], "as")) ++pos;
      if ((toks_[pos].type == Tok::Ident && !kClauseWords.count(lowerAscii(toks_[pos].text))) ||
          toks_[pos].type == Tok::QuotedIdent) {
        bind.alias = lowerAscii(toks_[pos].text);
        ++pos;
        if (isOp(toks_[pos], "(")) {  // derived table column aliases
          size_t close = match(pos, e);
          size_t i = 0;
          for (size_t k = pos + 1; k < close; ++k)
            if ((toks_[k].type == Tok::Ident || toks_[k].type == Tok::QuotedIdent) && i < bind.columns.size())
              bind.columns[i++].name = toks_[k].text;
          pos = close + 1;
        }
      }
      if (isWord(toks_[pos], "with") && isOp(toks_[pos + 1], "(")) pos = match(pos + 1, e) + 1;  // table hints
      if (leftOuter) makeNullable(&bind);
      // This must come before the new source joins the scope: a RIGHT JOIN makes the columns of
      // the earlier sources nullable, not its own.
      if (rightOuter)
        for (auto& b : scope->bindings) makeNullable(&b);
      scope->bindings.push_back(std::move(bind));
      if (isWord(toks_[pos], "on")) {
        ++pos;
        // The ON condition has no effect on the types, so it is skipped, not resolved, up to the
        // next comma or join word outside parentheses.
        int depth = 0;
        while (pos < e) {
          if (isOp(toks_[pos], "(")) ++depth;
          else if (isOp(toks_[pos], ")")) --depth;
          else if (depth == 0 && (isOp(toks_[pos], ",") || isWord(toks_[pos], "join") || isWord(toks_[pos], "inner") ||
                                  isWord(toks_[pos], "left") || isWord(toks_[pos], "right") ||
                                  isWord(toks_[pos], "full") || isWord(toks_[pos], "cross") ||
                                  isWord(toks_[pos], "outer")))
            break;
          ++pos;
        }
      }
    }
  }

  // Finds a column's type from its name parts. The last part is the column and the one before it
  // the source's alias, so dbo.t.id is looked up as t.id. A column that exists without a known
  // type returns empty; one that isn't found throws.
  std::optional<SqlType> column(const Scope& scope, const std::vector<std::string>& parts) {
    std::string col = lowerAscii(parts.back());
    auto lookup = [&](const Binding& b) -> const ResolvedColumn* {
      for (const auto& c : b.columns)
        if (lowerAscii(c.name) == col) return &c;
      return nullptr;
    };
    if (parts.size() >= 2) {
      const Binding* b = findBinding(scope, lowerAscii(parts[parts.size() - 2]));
      if (!b) throw Unsupported();
      const ResolvedColumn* c = lookup(*b);
      if (!c) throw Unsupported();
      return c->type;
    }
    // An unqualified name takes the first match, inner sources before outer ones.
    for (const Scope* s = &scope; s; s = s->outer)
      for (const auto& b : s->bindings)
        if (const ResolvedColumn* c = lookup(b)) return c->type;
    throw Unsupported();
  }

  // Higher numbers bind tighter, and 0 means no binary operator, which ends the expression. Level
  // 3 is kept for the prefix NOT, between AND and the comparisons; the "not" at level 4 is the one
  // in NOT IN, NOT LIKE and NOT BETWEEN.
  static int binaryPrec(const Token& t) {
    if (isWord(t, "or")) return 1;
    if (isWord(t, "and")) return 2;
    if (t.type == Tok::Op && (t.text == "=" || t.text == "<" || t.text == ">" || t.text == "<=" || t.text == ">=" ||
                              t.text == "<>" || t.text == "!=" || t.text == "!<" || t.text == "!>"))
      return 4;
    if (isWord(t, "like") || isWord(t, "in") || isWord(t, "between") || isWord(t, "is") || isWord(t, "not")) return 4;
    if (t.type == Tok::Op && (t.text == "+" || t.text == "-" || t.text == "&" || t.text == "|" || t.text == "^" || t.text == "||"))
      return 5;
    if (t.type == Tok::Op && (t.text == "*" || t.text == "/" || t.text == "%")) return 6;
    return 0;
  }

  // Precedence climbing: reads operators that bind tighter than minPrec and leaves *pos at the
  // first token it doesn't take. As equal precedence stops it too, "a - b - c" reads b alone as
  // the first right side and groups from the left.
  ExprInfo expr(size_t* pos, size_t e, const Scope& scope, int minPrec) {
    ExprInfo left = unary(pos, e, scope);
    while (*pos < e) {
      const Token& op = toks_[*pos];
      int prec = binaryPrec(op);
      if (prec == 0 || prec <= minPrec) break;
      ++*pos;
      SqlType bit = make(Kind::Bit, false);
      // Comparisons, predicates, AND and OR all give a non-null Bit. Their operands are still
      // read, to move the position on, but their types are dropped.
      if (prec <= 4) {
        if (isWord(op, "not")) {
          if (!(isWord(toks_[*pos], "in") || isWord(toks_[*pos], "like") || isWord(toks_[*pos], "between")))
            throw Unsupported();
        }
        // For NOT IN and the like, the word after NOT decides the case and is consumed here;
        // otherwise the operator already consumed decides.
        const Token& kw = isWord(op, "not") ? toks_[(*pos)++] : op;
        if (isWord(kw, "in")) {
          if (!isOp(toks_[*pos], "(")) throw Unsupported();
          *pos = match(*pos, e) + 1;
        } else if (isWord(kw, "between")) {
          // The bounds are read at level 4 so that the AND between them is not taken as a logical
          // operator.
          expr(pos, e, scope, 4);
          if (!isWord(toks_[*pos], "and")) throw Unsupported();
          ++*pos;
          expr(pos, e, scope, 4);
        } else if (isWord(kw, "is")) {
          if (isWord(toks_[*pos], "not")) ++*pos;
          if (!isWord(toks_[*pos], "null")) throw Unsupported();
          ++*pos;
        } else {
          expr(pos, e, scope, prec);
          if (isWord(kw, "like") && isWord(toks_[*pos], "escape")) {
            ++*pos;
            expr(pos, e, scope, 4);
          }
        }
        left = ExprInfo{bit, "", false};
        continue;
      }
      ExprInfo right = expr(pos, e, scope, prec);
      ExprInfo out;
      // If either side is unknown, the result has no type.
      if (left.type && right.type) {
        out.type = combine(*left.type, *right.type);
        // Joined strings add up their lengths: varchar(10) + varchar(20) gives varchar(30), and
        // varchar(5000) + varchar(6000) is capped at 8000. If a side or the combined type is
        // already max, the type from combine stands.
        if (op.text == "+" && isCharacter(out.type->kind) && out.type->length != kMaxLength &&
            left.type->length != kMaxLength && right.type->length != kMaxLength)
          out.type->length = std::min(isUnicode(out.type->kind) ? 4000 : 8000, left.type->length + right.type->length);
      }
      left = out;
    }
    return left;
  }

  ExprInfo unary(size_t* pos, size_t e, const Scope& scope) {
    const Token& t = toks_[*pos];
    if (isOp(t, "-") || isOp(t, "+") || isOp(t, "~")) {
      ++*pos;
      ExprInfo x = unary(pos, e, scope);
      // A sign keeps the type but makes the column a computed one, without a name.
      x.columnName.clear();
      return x;
    }
    if (isWord(t, "not")) {
      ++*pos;
      // Level 3 lets NOT cover a comparison but not an AND: "NOT a = 1 AND b = 2" negates a = 1
      // alone.
      expr(pos, e, scope, 3);
      return ExprInfo{make(Kind::Bit, false), "", false};
    }
    ExprInfo x = primary(pos, e, scope);
    while (*pos < e && isWord(toks_[*pos], "collate")) {
      *pos += 2;
      x.columnName.clear();
    }
    return x;
  }

  // Puts the type's tokens back into text for parseSqlType. A space goes between two identifiers
  // only, so "double precision" stays two words and "decimal ( 10 , 2 )" becomes "decimal(10,2)".
  SqlType typeArg(size_t b, size_t e) const {
    std::string text;
    for (size_t i = b; i < e; ++i) {
      if (i > b && toks_[i].type == Tok::Ident && toks_[i - 1].type == Tok::Ident) text += ' ';
      text += toks_[i].text;
    }
    auto t = parseSqlType(text);
    if (!t) throw Unsupported();
    // In CAST/CONVERT a missing length is 30.
    bool hasArgs = text.find('(') != std::string::npos;
    if (!hasArgs && (t->kind == Kind::Char || t->kind == Kind::VarChar || t->kind == Kind::NChar ||
                     t->kind == Kind::NVarChar || t->kind == Kind::Binary || t->kind == Kind::VarBinary))
      t->length = 30;
    return *t;
  }

  // Types a function call. The position moves past the call and any OVER clause first; the
  // arguments are then resolved from their own ranges, and only where the result depends on them.
  ExprInfo call(const std::string& fname, size_t open, size_t close, const Scope& scope, size_t* pos, size_t e) {
    std::string f = lowerAscii(fname);
    auto args = splitCommas(open + 1, close);
    // splitCommas gives one empty range for "f()", which means no arguments.
    if (args.size() == 1 && args[0].first == args[0].second) args.clear();
    *pos = close + 1;
    bool windowed = false;
    if (isWord(toks_[*pos], "over")) {
      if (!isOp(toks_[*pos + 1], "(")) throw Unsupported();
      *pos = match(*pos + 1, e) + 1;
      windowed = true;
    }
    (void)windowed;
    // Resolves argument i, past a leading DISTINCT or ALL. A missing argument throws.
    auto arg = [&](size_t i) -> ExprInfo {
      if (i >= args.size()) throw Unsupported();
      size_t b = args[i].first;
      if (isWord(toks_[b], "distinct") || isWord(toks_[b], "all")) ++b;
      if (isOp(toks_[b], "*") && b + 1 == args[i].second) return ExprInfo{make(Kind::Int), "", false};
      return exprRange(b, args[i].second, scope);
    };
    // For functions that can return NULL even over a column without NULLs, as MAX does over no
    // rows or LAG before the first one.
    auto nullableArg = [&](size_t i) {
      ExprInfo a = arg(i);
      if (a.type) a.type->nullable = true;
      a.columnName.clear();
      a.nullLiteral = false;
      return a;
    };
    if (f == "cast" || f == "try_cast") {
      // The AS of a nested CAST is inside parentheses, so this finds the one that belongs to this
      // call.
      size_t as = findWord(open + 1, close, {"as"});
      if (as == close) throw Unsupported();
      ExprInfo x = exprRange(open + 1, as, scope);
      SqlType t = typeArg(as + 1, close);
      // TRY_CAST gives NULL when the conversion fails, so it is nullable whatever its input.
      t.nullable = f == "try_cast" || !x.type || x.type->nullable;
      return ExprInfo{t, "", false};
    }
    if (f == "convert" || f == "try_convert") {
      if (args.size() < 2) throw Unsupported();
      SqlType t = typeArg(args[0].first, args[0].second);
      ExprInfo x = arg(1);
      t.nullable = f == "try_convert" || !x.type || x.type->nullable;
      return ExprInfo{t, "", false};
    }
    if (f == "min" || f == "max" || f == "first_value" || f == "last_value" || f == "lag" || f == "lead")
      return nullableArg(0);
    if (f == "count") return ExprInfo{make(Kind::Int, false), "", false};
    if (f == "count_big") return ExprInfo{make(Kind::BigInt, false), "", false};
    if (f == "row_number" || f == "rank" || f == "dense_rank" || f == "ntile") return ExprInfo{make(Kind::BigInt), "", false};
    // Small integers and bits add up to Int and Real to Float. For decimal(10,2), SUM gives
    // decimal(38,2) and AVG decimal(38,6), as an average has at least six decimals. Other types
    // stay as they are.
    if (f == "sum" || f == "avg") {
      ExprInfo a = nullableArg(0);
      if (!a.type) return a;
      Kind k = a.type->kind;
      if (k == Kind::TinyInt || k == Kind::SmallInt || k == Kind::Int || k == Kind::Bit) return ExprInfo{make(Kind::Int), "", false};
      if (k == Kind::Decimal || k == Kind::Numeric)
        return ExprInfo{make(Kind::Decimal, true, 0, 38, f == "avg" ? std::max(6, a.type->scale) : a.type->scale), "", false};
      if (k == Kind::Real) return ExprInfo{make(Kind::Float), "", false};
      return a;
    }
    if (f == "isnull") {
      ExprInfo a = arg(0), b = arg(1);
      // ISNULL has the type of its first argument and can be NULL only if both can, so ISNULL(a,
      // 0) is not nullable. If the first is a bare NULL, the second supplies everything.
      if (a.type) a.type->nullable = a.type->nullable && (!b.type || b.type->nullable);
      if (a.nullLiteral) a = b;
      a.columnName.clear();
      return a;
    }
    if (f == "coalesce") {
      std::optional<SqlType> t;
      // One argument that can't be NULL makes the whole result non-null. Bare NULLs are passed
      // over, and an argument of unknown type makes the result unknown.
      bool nullable = true;
      for (size_t i = 0; i < args.size(); ++i) {
        ExprInfo a = arg(i);
        if (a.nullLiteral) continue;
        if (!a.type) return ExprInfo{};
        nullable = nullable && a.type->nullable;
        t = t ? combine(*t, *a.type) : *a.type;
      }
      if (t) t->nullable = nullable;
      return ExprInfo{t, "", false};
    }
    if (f == "len" || f == "datalength" || f == "charindex" || f == "datediff" || f == "datepart" || f == "year" ||
        f == "month" || f == "day" || f == "patindex" || f == "sign" || f == "unicode" || f == "ascii")
      return ExprInfo{make(Kind::Int), "", false};
    if (f == "datediff_big") return ExprInfo{make(Kind::BigInt), "", false};
    if (f == "dateadd") {
      // Only the third argument is resolved, as the first is a date part such as "day" and would
      // fail as a column name. A value that isn't a date type, such as a string literal, counts as
      // DateTime.
      ExprInfo d = arg(2);
      if (d.type && !isDateTimeKind(d.type->kind)) d.type = make(Kind::DateTime);
      d.columnName.clear();
      return d;
    }
    if (f == "getdate" || f == "getutcdate") return ExprInfo{make(Kind::DateTime, false), "", false};
    if (f == "sysdatetime" || f == "sysutcdatetime") return ExprInfo{make(Kind::DateTime2, false, 0, 0, 7), "", false};
    if (f == "sysdatetimeoffset") return ExprInfo{make(Kind::DateTimeOffset, false, 0, 0, 7), "", false};
    if (f == "upper" || f == "lower" || f == "ltrim" || f == "rtrim" || f == "trim" || f == "replace" ||
        f == "substring" || f == "left" || f == "right" || f == "reverse" || f == "abs" || f == "round" ||
        f == "ceiling" || f == "floor") {
      ExprInfo a = arg(0);
      a.columnName.clear();
      // These functions can change a string's length, so fixed-length types become variable ones;
      // UPPER and LOWER keep the length and so the type.
      if (a.type && (a.type->kind == Kind::Char || a.type->kind == Kind::NChar) && f != "upper" && f != "lower")
        a.type->kind = a.type->kind == Kind::Char ? Kind::VarChar : Kind::NVarChar;
      return a;
    }
    if (f == "concat") return ExprInfo{make(Kind::NVarChar, false, 4000), "", false};
    if (f == "newid") return ExprInfo{make(Kind::UniqueIdentifier, false), "", false};
    // An unlisted function has an unknown type, but its column stays in the result.
    return ExprInfo{};
  }

  // Reads one operand: a literal, variable, parenthesised expression or subquery, CASE, function
  // call or column name.
  ExprInfo primary(size_t* pos, size_t e, const Scope& scope) {
    const Token& t = toks_[*pos];
    switch (t.type) {
      case Tok::Number: {
        ++*pos;
        if (t.text.find_first_of("eE") != std::string::npos) return ExprInfo{make(Kind::Float, false), "", false};
        auto dot = t.text.find('.');
        if (dot == std::string::npos) {
          // Both strings have ten digits here, so comparing them as text orders them as numbers.
          // 2147483647 is an Int, 2147483648 a numeric(10,0).
          if (t.text.size() < 10 || (t.text.size() == 10 && t.text <= "2147483647"))
            return ExprInfo{make(Kind::Int, false), "", false};
          return ExprInfo{make(Kind::Numeric, false, 0, static_cast<int>(std::min<size_t>(38, t.text.size())), 0), "", false};
        }
        // "12.345" has scale 3 and two whole digits, giving numeric(5,3).
        int scale = static_cast<int>(t.text.size() - dot - 1);
        int whole = static_cast<int>(dot);
        return ExprInfo{make(Kind::Numeric, false, 0, std::max(1, std::min(38, whole + scale)), scale), "", false};
      }
      case Tok::String:
        ++*pos;
        return ExprInfo{make(Kind::VarChar, false, std::max<int>(1, static_cast<int>(t.text.size()))), "", false};
      case Tok::NString: {
        ++*pos;
        int n = 0;
        // Counts characters, not bytes, by leaving out UTF-8 continuation bytes: a two-byte "é"
        // adds one. An empty string still gets length 1.
        for (unsigned char c : t.text) n += (c & 0xC0) != 0x80;
        return ExprInfo{make(Kind::NVarChar, false, std::max(1, n)), "", false};
      }
      case Tok::Binary:
        ++*pos;
        return ExprInfo{make(Kind::VarBinary, false, std::max<int>(1, static_cast<int>(t.text.size() / 2))), "", false};
      case Tok::Variable: {
        ++*pos;
        auto it = params_.find(lowerAscii(t.text));
        // A variable without a known declaration has an unknown type; it doesn't stop the
        // resolver.
        if (it == params_.end()) return ExprInfo{};
        SqlType p = it->second;
        p.nullable = true;
        return ExprInfo{p, "", false};
      }
      case Tok::SysVar: {
        ++*pos;
        std::string n = lowerAscii(t.text);
        if (n == "@@version" || n == "@@servername" || n == "@@language") return ExprInfo{make(Kind::NVarChar, true, 128), "", false};
        if (n == "@@spid") return ExprInfo{make(Kind::SmallInt), "", false};
        return ExprInfo{make(Kind::Int), "", false};
      }
      case Tok::Op: {
        if (!isOp(t, "(")) throw Unsupported();
        size_t close = match(*pos, e);
        ExprInfo x;
        if (isWord(toks_[*pos + 1], "select") || isWord(toks_[*pos + 1], "with")) {
          // Passing this scope as the outer one lets the subquery refer to columns of the query
          // around it.
          Relation r = query(*pos + 1, close, &scope);
          if (r.empty()) throw Unsupported();
          x.type = r[0].type;
          // A scalar subquery that finds no row gives NULL, so its value is nullable even if the
          // column isn't.
          if (x.type) x.type->nullable = true;
        } else {
          // Plain parentheses change nothing, so "(a)" keeps the column name a.
          x = exprRange(*pos + 1, close, scope);
        }
        *pos = close + 1;
        return x;
      }
      case Tok::Ident:
      case Tok::QuotedIdent:
        break;
      case Tok::End:
        throw Unsupported();
    }
    if (t.type == Tok::Ident) {
      if (isWord(t, "null")) {
        ++*pos;
        return ExprInfo{make(Kind::Int), "", true};
      }
      if (isWord(t, "case")) return caseExpr(pos, e, scope);
      if (isWord(t, "exists")) {
        ++*pos;
        // The subquery of EXISTS is skipped unread, since the result is Bit whatever it selects.
        if (!isOp(toks_[*pos], "(")) throw Unsupported();
        *pos = match(*pos, e) + 1;
        return ExprInfo{make(Kind::Bit, false), "", false};
      }
      if (isWord(t, "current_timestamp")) {
        ++*pos;
        return ExprInfo{make(Kind::DateTime, false), "", false};
      }
      if (kClauseWords.count(lowerAscii(t.text))) throw Unsupported();
    }
    std::vector<std::string> parts{t.text};
    ++*pos;
    while (isOp(toks_[*pos], ".") && (toks_[*pos + 1].type == Tok::Ident || toks_[*pos + 1].type == Tok::QuotedIdent)) {
      parts.push_back(toks_[*pos + 1].text);
      *pos += 2;
    }
    // A parenthesis after the name makes it a function call, and any schema prefix is dropped.
    if (isOp(toks_[*pos], "(")) {
      size_t close = match(*pos, e);
      return call(parts.back(), *pos, close, scope, pos, e);
    }
    return ExprInfo{column(scope, parts), parts.back(), false};
  }

  ExprInfo caseExpr(size_t* pos, size_t e, const Scope& scope) {
    ++*pos;
    // The operand of a simple CASE is read to move past it; expr stops at WHEN, which is no
    // operator.
    if (!isWord(toks_[*pos], "when")) expr(pos, e, scope, 0);  // simple CASE
    std::optional<SqlType> t;
    bool unknown = false, hasElse = false, nullable = false;
    auto branch = [&]() {
      ExprInfo r = expr(pos, e, scope, 0);
      // A NULL branch makes the result nullable but has no say in its type.
      if (r.nullLiteral) {
        nullable = true;
        return;
      }
      if (!r.type) {
        unknown = true;
        return;
      }
      nullable = nullable || r.type->nullable;
      t = t ? combine(*t, *r.type) : *r.type;
    };
    while (isWord(toks_[*pos], "when")) {
      ++*pos;
      expr(pos, e, scope, 0);
      if (!isWord(toks_[*pos], "then")) throw Unsupported();
      ++*pos;
      branch();
    }
    if (isWord(toks_[*pos], "else")) {
      ++*pos;
      hasElse = true;
      branch();
    }
    if (!isWord(toks_[*pos], "end")) throw Unsupported();
    ++*pos;
    // Checked after END, so that *pos is past the whole CASE even when one branch has an unknown
    // type.
    if (unknown) return ExprInfo{};
    if (!t) t = make(Kind::Int);
    // Without an ELSE, a row that matches no WHEN gives NULL: "CASE WHEN a = 1 THEN 'ab' END" is a
    // nullable varchar(2).
    t->nullable = nullable || !hasElse;
    return ExprInfo{t, "", false};
  }
};

}  // namespace

// Lookahead reads the token at `end` itself, so the vector must hold at least one token after the
// range, such as a Tok::End. The range must start at the query's SELECT, WITH or opening
// parenthesis.
std::optional<std::vector<ResolvedColumn>> resolveResultColumns(const std::vector<Token>& tokens, size_t begin,
                                                                size_t end, const Catalog& catalog,
                                                                const ParamTypes& params) {
  try {
    Resolver r(tokens, catalog, params);
    return r.query(begin, end, nullptr);
  } catch (const Unsupported&) {
    return std::nullopt;
  }
}

}  // namespace tdsserver
