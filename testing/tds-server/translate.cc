/*
 * Turns T-SQL tokens into SQL text for SQLite. translateQuery() first passes its token range
 * through withoutUnreadRankings() and then walks the result once from left to right. The walk
 * rewrites literals, variables, operators, names and function calls as it meets them, and calls
 * itself for the arguments of calls. The first error stops the walk and is returned beside
 * whatever text was built by then. splitStatements() works on the tokens alone and cuts a batch
 * into index ranges, one for each statement.
 */
#include "translate.h"

#include <map>

#include "sqlite_ext.h"
#include "unused_rankings.h"

namespace tdsserver {

namespace {


// Doubles embedded quotes, so it's becomes 'it''s'.
std::string quoteString(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Starts with a space because it is appended straight after an expression. In SQLite an explicit
// COLLATE on an operand decides how a comparison treats it, ahead of the column's own collation.
const char* kCollate = " COLLATE MSSQL";

// "yyyy-mm-dd" with an optional time after a space: the written date form
// that a datetime reads by DATEFORMAT.
bool separatedDate(const std::string& s) {
  // Only the shape is checked, not the ranges: "2026-99-99" passes, while "2026-12-14T10:00" fails
  // because position 10 is not a space.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (s[i] < '0' || s[i] > '9') return false;
  return s.size() == 10 || s[10] == ' ';
}

// range() drives the walk and hands each identifier to name(), which calls range() again for
// nested arguments. The two work by token index, with ranges that include b and exclude e.
class Translator {
 public:
  // Keeps references only, so the tokens and the options must outlive the translator.
  Translator(const std::vector<Token>& t, const TranslateOptions& o) : toks_(t), opts_(o) {}

  std::optional<SqlError> error;

  // Each call starts with its own depth 0 and its own limits, so a TOP inside a call's arguments
  // cannot mix with one outside.
  std::string range(size_t b, size_t e) {
    std::string out;
    std::map<int, std::string> limits;  // by paren depth: TOP n of that SELECT
    int depth = 0;
    for (size_t i = b; i < e && !error; ++i) {
      const Token& t = toks_[i];
      auto emit = [&](const std::string& s) {
        if (!out.empty()) out += ' ';
        out += s;
      };
      switch (t.type) {
        case Tok::String:
        case Tok::NString:
          // A string after AS is a column alias, which SQLite needs as an identifier. The AS of a
          // cast does not come here, since name() consumes the whole call.
          if (i > b && isWord(toks_[i - 1], "as")) emit(quoteSqliteIdent(t.text));
          // Under a day-month format such a string is read as a datetime
          // would read it wherever it stands (a simplification: SQL Server
          // does so only where it meets a datetime or smalldatetime).
          else if (opts_.dateFormat == DateFormat::Dmy && separatedDate(t.text))
            emit("tds_datetime_literal(" + quoteString(t.text) + ")" + kCollate);
          else emit(quoteString(t.text) + kCollate);
          break;
        case Tok::Number:
          emit(t.text);
          break;
        case Tok::Binary:
          // SQLite wants an even number of hex digits, so an odd literal gets a leading zero: ABC
          // becomes X'0ABC'.
          emit("X'" + std::string(t.text.size() % 2 ? "0" : "") + t.text + "'");
          break;
        case Tok::Variable: {
          // The lookup uses the lower-case name, so the keys of opts_.params must be lower case.
          // The SQL carries that same spelling, and SQLite matches parameter names by case.
          std::string name = lowerAscii(t.text);
          if (!opts_.params.count(name)) {
            fail(137, "Must declare the scalar variable \"" + t.text + "\".");
            break;
          }
          emit(name + kCollate);
          break;
        }
        case Tok::SysVar: {
          std::string n = lowerAscii(t.text);
          if (n == "@@version") emit("'Microsoft SQL Server 2022 (tds-test-server)'");
          else if (n == "@@servername") emit("'tds-test-server'");
          else if (n == "@@language") emit(quoteString(opts_.language));
          else if (n == "@@spid") emit("51");
          else if (n == "@@rowcount" || n == "@@trancount" || n == "@@error" || n == "@@options") emit("0");
          else fail(137, "Must declare the scalar variable \"" + t.text + "\".");
          break;
        }
        case Tok::Op:
          if (t.text == "(") {
            ++depth;
            emit("(");
          } else if (t.text == ")") {
            // T-SQL writes the row limit at the front and SQLite at the end, so a TOP noted at
            // this depth is written just before the parenthesis that closes its SELECT. Erasing it
            // lets the next subquery at the same depth have its own TOP.
            if (limits.count(depth)) {
              emit("LIMIT " + limits[depth]);
              limits.erase(depth);
            }
            --depth;
            emit(")");
          } else if (t.text == "!<") {
            emit(">=");
          } else if (t.text == "!>") {
            emit("<=");
          } else if (t.text == "." && !out.empty()) {
            out += ".";  // alias.* and the like: no spaces around the dot
            // The star is taken here because emit() would put a space before it. For t.* name()
            // writes t and leaves the dot, as its chain continues only with an identifier.
            if (i + 1 < e && isOp(toks_[i + 1], "*")) {
              out += "*";
              ++i;
            }
          } else {
            emit(t.text);
          }
          break;
        case Tok::Ident:
        case Tok::QuotedIdent:
          i = name(i, e, &out, &limits, depth);
          break;
        case Tok::End:
          break;
      }
    }
    // The outermost SELECT of this range has no closing parenthesis, so its limit goes last, after
    // any ORDER BY: "select top 10 a from t" becomes "select a from t LIMIT 10".
    if (limits.count(depth)) out += " LIMIT " + limits[depth];
    return out;
  }

 private:
  const std::vector<Token>& toks_;
  const TranslateOptions& opts_;

  static bool isString(const Token& t) { return t.type == Tok::String || t.type == Tok::NString; }

  // Keeps the first error; later ones may only follow from it.
  void fail(int number, std::string message) {
    if (!error) error = SqlError{number, std::move(message)};
  }

  // Expects an opening parenthesis at `open` and returns the index of its partner. Without one
  // before e it sets error 102 and returns e, which is no valid position to read from.
  size_t match(size_t open, size_t e) {
    int d = 0;
    for (size_t i = open; i < e; ++i) {
      if (isOp(toks_[i], "(")) ++d;
      if (isOp(toks_[i], ")") && --d == 0) return i;
    }
    fail(102, "Incorrect syntax near '" + toks_[open].text + "'.");
    return e;
  }

  std::string typeText(size_t b, size_t e) {
    std::string text;
    for (size_t i = b; i < e; ++i) {
      // Only neighbouring words need a space: "double precision" keeps it, while decimal ( 10 , 2
      // ) is joined to "decimal(10,2)".
      if (i > b && toks_[i].type == Tok::Ident && toks_[i - 1].type == Tok::Ident) text += ' ';
      text += toks_[i].text;
    }
    auto t = parseSqlType(text);
    if (!t) {
      fail(243, "Type " + text + " is not a defined system type.");
      // A placeholder that lets the caller finish its string; the error already set ends the
      // translation.
      return "int";
    }
    // In a cast, SQL Server gives character and binary types written without a length 30, not the
    // 1 it uses in a declaration.
    bool hasArgs = text.find('(') != std::string::npos;
    if (!hasArgs && (t->kind == Kind::Char || t->kind == Kind::VarChar || t->kind == Kind::NChar ||
                     t->kind == Kind::NVarChar || t->kind == Kind::Binary || t->kind == Kind::VarBinary))
      t->length = 30;
    return typeName(*t);
  }

  // Handles the identifier (chain) at i; returns the last index consumed.
  size_t name(size_t i, size_t e, std::string* out, std::map<int, std::string>* limits, int depth) {
    // Unlike the emit in range(), this adds no space after a dot that range() has just written.
    auto emit = [&](const std::string& s) {
      if (!out->empty() && out->back() != '.') *out += ' ';
      *out += s;
    };
    const Token& t = toks_[i];
    bool call = i + 1 < e && isOp(toks_[i + 1], "(");
    if (t.type == Tok::Ident) {
      std::string w = lowerAscii(t.text);
      // TOP counts as a keyword only right after SELECT, DISTINCT or ALL; elsewhere it stays an
      // ordinary name.
      if (w == "top" && i > 0 && (isWord(toks_[i - 1], "select") || isWord(toks_[i - 1], "distinct") || isWord(toks_[i - 1], "all"))) {
        size_t j = i + 1;
        std::string n;
        if (isOp(toks_[j], "(")) {
          size_t close = match(j, e);
          n = "(" + range(j + 1, close) + ")";
          j = close;
        } else {
          n = toks_[j].text;
        }
        if (j + 1 < e && isWord(toks_[j + 1], "percent")) {
          fail(102, "TOP ... PERCENT is not supported by this test server.");
          return j + 1;
        }
        // There is one limit for each depth, so a second TOP before the parenthesis closes is
        // refused, also in the other half of a UNION.
        if (limits->count(depth)) fail(102, "Incorrect syntax near 'TOP'.");
        (*limits)[depth] = n;
        return j;
      }
      if (w == "with" && call) {  // table hints such as WITH (NOLOCK)
        return match(i + 1, e);
      }
      if (w == "current_timestamp") {
        emit(std::string("tds_now_local()") + kCollate);
        return i;
      }
      if (call) {
        size_t close = match(i + 1, e);
        // After a failed match `close` equals e, and the code below would use it as an index.
        if (error) return e;
        if (w == "string_split") {
          if (opts_.compatLevel < 130) {
            fail(208, "Invalid object name '" + t.text + "'.");
            return e;
          }
          emit("string_split(" + range(i + 2, close) + ")");
          return close;
        }
        if (w == "cast" || w == "try_cast") {
          // Looks for the AS of this cast, not of a nested one: in cast(cast(a as int) as
          // varchar(5)) the inner AS is met at d = 1 and passed over.
          size_t as = i + 2;
          int d = 0;
          for (; as < close; ++as) {
            if (isOp(toks_[as], "(")) ++d;
            if (isOp(toks_[as], ")")) --d;
            if (d == 0 && isWord(toks_[as], "as")) break;
          }
          if (as == close) {
            fail(102, "Incorrect syntax near '" + toks_[close].text + "'.");
            return e;
          }
          if (as == i + 3 && isString(toks_[i + 2]))  // a written string: read by the session's DATEFORMAT
            emit("tds_cast_text(" + quoteString(toks_[i + 2].text) + ", '" + typeText(as + 1, close) + "')" + kCollate);
          else
            emit("tds_cast(" + range(i + 2, as) + ", '" + typeText(as + 1, close) + "')" + kCollate);
          return close;
        }
        if (w == "convert" || w == "try_convert") {
          // Only commas outside nested parentheses separate arguments, so convert(decimal(10,2),
          // x) yields one comma, the one before x.
          std::vector<size_t> commas;
          int d = 0;
          for (size_t k = i + 2; k < close; ++k) {
            if (isOp(toks_[k], "(")) ++d;
            if (isOp(toks_[k], ")")) --d;
            if (d == 0 && isOp(toks_[k], ",")) commas.push_back(k);
          }
          if (commas.empty()) {
            fail(102, "Incorrect syntax near ')'.");
            return e;
          }
          size_t exprEnd = commas.size() > 1 ? commas[1] : close;
          // True when the expression is a single string token. It is passed on as written, without
          // the collation or date rewriting range() would add.
          if (exprEnd == commas[0] + 2 && isString(toks_[commas[0] + 1])) {
            emit("tds_cast_text(" + quoteString(toks_[commas[0] + 1].text) + ", '" + typeText(i + 2, commas[0]) + "')" +
                 kCollate);
            return close;
          }
          emit("tds_cast(" + range(commas[0] + 1, exprEnd) + ", '" + typeText(i + 2, commas[0]) + "')" + kCollate);
          return close;
        }
        if (w == "dateadd" || w == "datediff" || w == "datepart") {
          // The date part must be one token followed by a comma. It is passed as a string, since
          // SQLite would read a bare day as a column: dateadd(day, 1, d) becomes
          // tds_dateadd('day', 1 , d) with the collation.
          if (!(toks_[i + 2].type == Tok::Ident || toks_[i + 2].type == Tok::String) || !isOp(toks_[i + 3], ",")) {
            fail(155, "'" + toks_[i + 2].text + "' is not a recognized " + w + " option.");
            return e;
          }
          emit("tds_" + w + "(" + quoteString(toks_[i + 2].text) + ", " + range(i + 4, close) + ")" +
               (w == "dateadd" ? kCollate : ""));
          return close;
        }
        if (w == "year" || w == "month" || w == "day") {
          emit("tds_datepart('" + w + "', " + range(i + 2, close) + ")");
          return close;
        }
        static const std::map<std::string, std::string> kRenamed = {
            {"isnull", "ifnull"}, {"len", "tds_len"}, {"substring", "substr"}, {"left", "tds_left"},
            {"right", "tds_right"}, {"getdate", "tds_now_local"}, {"sysdatetime", "tds_now_local"},
            {"getutcdate", "tds_now_utc"}, {"sysutcdatetime", "tds_now_utc"}, {"sysdatetimeoffset", "tds_now_offset"},
            {"ceiling", "ceil"}, {"nchar", "tds_nchar"}};
        auto it = kRenamed.find(w);
        if (it != kRenamed.end()) {
          // The current-time functions get the collation like other date results; the test looks
          // for the prefix tds_now.
          bool dated = it->second.rfind("tds_now", 0) == 0;
          emit(it->second + "(" + range(i + 2, close) + ")" + (dated ? kCollate : ""));
          return close;
        }
        // Any other word before a parenthesis keeps its spelling. This also serves IN: for "in
        // (select top 3 id from t)" the inner range() ends with LIMIT 3.
        emit(t.text + "(" + range(i + 2, close) + ")");
        return close;
      }
    }
    // A dotted name: database.schema.object, schema.object, alias.column.
    std::vector<const Token*> parts{&t};
    size_t j = i;
    while (j + 2 < e && isOp(toks_[j + 1], ".") &&
           (toks_[j + 2].type == Tok::Ident || toks_[j + 2].type == Tok::QuotedIdent)) {
      parts.push_back(&toks_[j + 2]);
      j += 2;
    }
    auto written = [&]() {
      std::string s;
      for (size_t k = 0; k < parts.size(); ++k) s += (k ? "." : "") + parts[k]->text;
      return s;
    };
    if (parts.size() >= 3) {
      // SQLite gets bare object names, so aeosdb.dbo.t and dbo.t both become t. Other names of
      // three or more parts are refused, and a pair such as alias.column stays whole.
      bool aeos = lowerAscii(parts[0]->text) == "aeosdb" && lowerAscii(parts[1]->text) == "dbo" && parts.size() == 3;
      if (!aeos) {
        fail(208, "Invalid object name '" + written() + "'.");
        return e;
      }
      parts.erase(parts.begin(), parts.begin() + 2);
    } else if (parts.size() == 2 && lowerAscii(parts[0]->text) == "dbo") {
      parts.erase(parts.begin());
    }
    std::string s;
    for (size_t k = 0; k < parts.size(); ++k) {
      if (k) s += ".";
      s += parts[k]->type == Tok::QuotedIdent ? quoteSqliteIdent(parts[k]->text) : parts[k]->text;
    }
    emit(s);
    return j;
  }
};

bool isAnyWord(const Token& t, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (isWord(t, w)) return true;
  return false;
}

// Whether token i (at top level) begins a new statement of the batch whose
// current statement begins at `first`.
bool beginsStatement(const std::vector<Token>& t, size_t first, size_t i) {
  const Token& f = t[first];
  // An EXEC inside an INSERT supplies its rows and so belongs to it.
  if (isAnyWord(t[i], {"use", "exec", "execute", "declare", "print", "begin", "commit", "rollback", "if", "insert",
                       "update", "delete", "create", "drop", "alter", "raiserror", "waitfor"}))
    return !(isWord(t[i], "exec") && isWord(f, "insert"));
  // UPDATE t SET is one statement; after another first word, SET starts a new one.
  if (isWord(t[i], "set")) return !isWord(f, "update");
  if (isWord(t[i], "select")) {
    if (isAnyWord(f, {"set", "use", "exec", "execute", "print", "begin", "commit", "rollback", "declare"})) return true;
    // "select 1 select 2" is two statements, but a SELECT after a set operator continues the
    // first. Reading t[i - 1] requires i > first, which splitStatements() ensures.
    if (isWord(f, "select")) return !isAnyWord(t[i - 1], {"union", "all", "except", "intersect"});
    // After other first words, such as INSERT or WITH, the SELECT is part of the statement.
    return false;
  }
  return false;
}

}  // namespace

Translation translateQuery(const std::vector<Token>& tokens, size_t begin, size_t end, const TranslateOptions& opts) {
  // Must stay alive as long as `tr`, which refers to it. Its last token is left out of the range
  // below.
  const std::vector<Token> query = withoutUnreadRankings(tokens, begin, end);
  Translator tr(query, opts);
  Translation out;
  out.sql = tr.range(0, query.size() - 1);
  out.error = tr.error;
  return out;
}

// Returns pairs of start and end index, the end excluded. For the tokens use x select 1 ; select 2
// they are {0,2}, {2,4} and {5,7}: the semicolon at 4 belongs to neither neighbour. The list must
// hold at least its End token, because n is size() - 1.
std::vector<std::pair<size_t, size_t>> splitStatements(const std::vector<Token>& t) {
  std::vector<std::pair<size_t, size_t>> out;
  size_t start = 0;
  int depth = 0;
  size_t n = t.size() - 1;  // the End token
  auto close = [&](size_t at) {
    // Drops empty statements, such as those between two semicolons or after a final one.
    if (at > start) out.push_back({start, at});
  };
  for (size_t i = 0; i < n; ++i) {
    if (isOp(t[i], "(")) {
      ++depth;
    } else if (isOp(t[i], ")")) {
      --depth;
    } else if (depth == 0 && isOp(t[i], ";")) {
      close(i);
      // Parentheses hide semicolons and keywords, so a subquery's SELECT never splits the
      // statement around it.
      start = i + 1;
    } else if (depth == 0 && i > start && beginsStatement(t, start, i)) {
      close(i);
      start = i;
    }
  }
  close(n);
  return out;
}

}  // namespace tdsserver
