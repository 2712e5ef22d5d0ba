/*
 * Answers SQL batches and RPC calls by running their statements in SQLite and writing the results
 * as TDS tokens. runBatch and runRpc are the ways in; both lead to statements, which splits the
 * text and hands each piece to statement, and a SELECT ends in query. Calls of sp_executesql and
 * the prepared-statement procedures pass through bindAndRun first, which casts the values to their
 * declared types. The language, date order, declared variables and prepared handles live in the
 * Executor between calls. An Outcome other than Done stops the statements that follow, and a reply
 * is finished once, at the outermost level or in interrupted.
 */
#include "execute.h"

#include <algorithm>
#include <cstring>

#include "down_level.h"
#include "log.h"
#include "query_hints.h"
#include "result_types.h"
#include "sqlite_ext.h"
#include "tokens.h"
#include "translate.h"

namespace tdsserver {

namespace {

// SQL Server's class for an error: 15 for syntax errors, 16 for the others.
int severityOf(int number) {
  // Only the errors listed here are sent with class 15; a number added to this file gets 16 unless
  // it is put in this list too.
  switch (number) {
    case 102: case 105: case 137: case 156: case 174: case 195: return 15;
    default: return 16;
  }
}

// SQLite's messages in SQL Server's words (or, for a missing column, in
// another T-SQL engine's).
SqlError mapSqliteError(const std::string& msg, bool otherWording) {
  // Gives the rest of the message when it starts with the prefix and nothing otherwise, so each
  // test below also yields the name SQLite complained of.
  auto after = [&](const char* prefix) -> std::optional<std::string> {
    if (msg.rfind(prefix, 0) == 0) return msg.substr(std::strlen(prefix));
    return std::nullopt;
  };
  // A message that already carries its own number is passed on with it: "MSG 8134: Divide by zero"
  // becomes number 8134 with the text "Divide by zero". atoi stops at the colon.
  if (msg.rfind("MSG ", 0) == 0) {
    auto colon = msg.find(": ");
    if (colon != std::string::npos) return {std::atoi(msg.c_str() + 4), msg.substr(colon + 2)};
  }
  if (auto s = after("no such table: ")) {
    std::string name = *s;
    // SQLite may put its schema name before the table; without this the client would read
    // 'main.Orders' where the query said Orders.
    if (name.rfind("main.", 0) == 0) name = name.substr(5);
    return {208, "Invalid object name '" + name + "'."};
  }
  if (auto s = after("no such column: ")) {
    std::string name = *s;
    if (otherWording) return {50000, "column " + name + " does not exist"};
    // Only the last part is reported, so "o.Total" gives 'Total'. The other wording above keeps
    // the qualifier, which is why it returns first.
    if (auto dot = name.rfind('.'); dot != std::string::npos) name = name.substr(dot + 1);
    return {207, "Invalid column name '" + name + "'."};
  }
  if (auto s = after("ambiguous column name: ")) return {209, "Ambiguous column name '" + *s + "'."};
  if (auto s = after("no such function: ")) return {195, "'" + *s + "' is not a recognized built-in function name."};
  if (msg.rfind("near \"", 0) == 0) {
    // The offending word sits between the six characters of the opening and the closing quote: for
    // near "FROM": syntax error, end is 10, and four characters from position 6 give FROM.
    auto end = msg.find("\": syntax error");
    if (end != std::string::npos) return {102, "Incorrect syntax near '" + msg.substr(6, end - 6) + "'."};
  }
  if (msg == "incomplete input") return {102, "Incorrect syntax near the end of the statement."};
  if (msg.find("no query solution") != std::string::npos)
    return {102, "Incorrect syntax near 'STRING_SPLIT': it needs its arguments."};
  if (msg.find("wrong number of arguments to function ") == 0) {
    std::string f = msg.substr(std::strlen("wrong number of arguments to function "));
    if (auto p = f.find('('); p != std::string::npos) f = f.substr(0, p);
    return {174, "The " + f + " function requires a different number of arguments."};
  }
  // Whatever has no rule above still reaches the client, with SQLite's own text, so that the cause
  // can be seen from the client side.
  return {50000, "The test server could not run this statement: " + msg};
}

// The type of a column whose type could not be worked out from the query,
// from its first value.
SqlType typeOfValue(const Value& v) {
  // This is the last resort of query, after the resolved type and SQLite's declared type. One
  // value decides for the whole column: 7 gives int, 3000000000 is past INT32_MAX and gives
  // bigint, and a NULL gives int.
  SqlType t;
  switch (v.type) {
    case Value::Type::Int:
      t.kind = v.i >= INT32_MIN && v.i <= INT32_MAX ? Kind::Int : Kind::BigInt;
      break;
    case Value::Type::Real: t.kind = Kind::Float; break;
    case Value::Type::Blob: t.kind = Kind::VarBinary, t.length = kMaxLength; break;
    case Value::Type::Null: t.kind = Kind::Int; break;
    case Value::Type::Text:
      switch (storedShape(v.s)) {
        case Shape::Date: t.kind = Kind::Date; break;
        case Shape::Time: t.kind = Kind::Time, t.scale = 7; break;
        case Shape::DateTime: t.kind = Kind::DateTime2, t.scale = 7; break;
        case Shape::DateTimeOffset: t.kind = Kind::DateTimeOffset, t.scale = 7; break;
        // The size counts bytes of the stored text. UTF-8 never needs fewer bytes than UTF-16
        // needs units, so a text that passes as 4000 here also fits nvarchar(4000).
        case Shape::None: t.kind = Kind::NVarChar, t.length = v.s.size() > 4000 ? kMaxLength : 4000; break;
      }
      break;
  }
  return t;
}

std::string sourceTypeName(const SqlType& t) {
  // Cuts the arguments off, so nvarchar(max) becomes nvarchar; bindAndRun passes this bare name to
  // castTo as the type the value came from.
  std::string n = typeName(t);
  auto p = n.find('(');
  return p == std::string::npos ? n : n.substr(0, p);
}

// "@p1 datetimeoffset(7), @p2 nvarchar(max) OUTPUT"
bool parseDeclarations(const std::string& text, std::vector<BoundParam>* out, std::string* why) {
  // Fills out in the order of the text, which bindAndRun relies on to match unnamed values by
  // position. On failure why holds the message and out may already hold the parameters read so
  // far. An empty text declares nothing and succeeds.
  LexResult lx = lex(text);
  if (!lx.error.empty()) {
    *why = lx.error;
    return false;
  }
  const auto& t = lx.tokens;
  size_t i = 0;
  while (t[i].type != Tok::End) {
    if (t[i].type != Tok::Variable) {
      *why = "Incorrect syntax near '" + t[i].text + "'.";
      return false;
    }
    BoundParam p;
    // Names are kept in lower case because the Params map and the lookups in bindAndRun compare
    // them that way.
    p.name = lowerAscii(t[i].text);
    ++i;
    if (isWord(t[i], "as")) ++i;
    std::string type;
    while (t[i].type != Tok::End && !isOp(t[i], ",") && !isWord(t[i], "output") && !isWord(t[i], "out") &&
           !isOp(t[i], "=")) {
      // The tokens carry no spaces, so one is put back between two words; "double precision" would
      // otherwise be looked up as "doubleprecision".
      if (!type.empty() && t[i].type == Tok::Ident && t[i - 1].type == Tok::Ident) type += ' ';
      type += t[i].text;
      ++i;
    }
    auto st = parseSqlType(type);
    if (!st) {
      *why = "Column, parameter, or variable " + p.name + ": Cannot find data type " + type + ".";
      return false;
    }
    // A character or binary type declared without a length means length 1 in T-SQL: nvarchar is
    // nvarchar(1), and only a written length or max gives more.
    bool hasArgs = type.find('(') != std::string::npos;
    if (!hasArgs && (st->kind == Kind::VarChar || st->kind == Kind::NVarChar || st->kind == Kind::Char ||
                     st->kind == Kind::NChar || st->kind == Kind::Binary || st->kind == Kind::VarBinary))
      st->length = 1;
    p.type = *st;
    while (t[i].type != Tok::End && !isOp(t[i], ",")) ++i;  // OUTPUT, defaults
    if (isOp(t[i], ",")) ++i;
    out->push_back(p);
  }
  return true;
}

}  // namespace

std::string Executor::tag() const { return " conn=" + std::to_string(conn_->id()); }

// Ends one statement's result. Within a procedure the token is DONEINPROC and the "more" bit is
// set even for the last statement, since a DONEPROC still follows. Three rows from the last SELECT
// of a batch thus end in DONE with count 3 and no "more" bit; the same SELECT under sp_executesql
// ends in DONEINPROC with count 3 and the bit set.
void Executor::done(Scope scope, uint16_t status, uint64_t rows, bool last) {
  if (!last || scope == Scope::Proc) status |= kDoneMore;
  writeDone(&conn_->out(), scope == Scope::Proc ? kDoneInProc : kDone, status, (status & kDoneCount) ? kCmdSelect : 0, rows, wire_);
}

// Writes the error message and the DONE that must follow it, then returns Outcome::Error so that a
// caller can report and leave in one statement. Pass count as true only once column metadata has
// gone out, so that the DONE tells how many rows came before the failure. The DONE is marked as
// last because the loop in statements stops at an error.
Executor::Outcome Executor::error(int number, const std::string& message, Scope scope, uint64_t rows, bool count) {
  logEvent("error" + tag() + " " + std::to_string(number) + ": " + message);
  writeMessage(&conn_->out(), false, number, severityOf(number), message);
  done(scope, static_cast<uint16_t>(kDoneError | (count ? kDoneCount : 0)), rows, true);
  return Outcome::Error;
}

// Closes the reply for a request that was cut short and hands the outcome back for the caller to
// return. After Attention the reply is already finished here, so callers must not call finish
// again; that is why runBatch and runRpc do so for Done and Error alone. After Closed there is
// nobody to write to, and only the log is touched.
Executor::Outcome Executor::interrupted(Outcome o, const std::string& when) {
  if (o == Outcome::Attention) {
    // As SQL Server does: the cancelled request's reply ends at a token
    // boundary with a DONE, and the acknowledgement follows as a message of
    // its own (clients such as tedious take the message after the reply as
    // the answer to their cancel). Full packets already sent may have ended
    // inside a row, so that row is completed; rows not yet sent are dropped.
    conn_->cutAtTokenEnd();
    writeDone(&conn_->out(), kDone, kDoneFinal, 0, 0, wire_);
    conn_->finish();
    logEvent("attention" + tag() + " " + when + "; reply ended with DONE, answered with DONE_ATTN");
    writeDone(&conn_->out(), kDone, kDoneAttn, 0, 0, wire_);
    conn_->finish();
  } else if (o == Outcome::Closed) {
    logEvent("disconnect" + tag() + " " + when);
  }
  return o;
}

void Executor::acknowledgeAttention() {
  logEvent("attention" + tag() + " while idle; answered with DONE_ATTN");
  writeDone(&conn_->out(), kDone, kDoneAttn, 0, 0, wire_);
  conn_->finish();
}

Executor::Outcome Executor::delayFor(const std::string& text) {
  // Every option whose text occurs in the statement is waited for in turn, so matches of 100 ms
  // and 200 ms hold the request for 300 ms. Done means "carry on", not that a request was
  // answered.
  for (const auto& d : opts_.delays) {
    if (text.find(d.text) == std::string::npos) continue;
    logEvent("delay" + tag() + " " + std::to_string(d.milliseconds) + " ms (statement contains '" + d.text + "')");
    switch (conn_->waitInterrupt(d.milliseconds)) {
      case Connection::Interrupt::None: break;
      case Connection::Interrupt::Attention: return interrupted(Outcome::Attention, "during delay");
      case Connection::Interrupt::Closed: return interrupted(Outcome::Closed, "during delay");
      case Connection::Interrupt::Stop: return Outcome::Stop;
    }
  }
  return Outcome::Done;
}

Executor::Outcome Executor::runBatch(const std::string& text) {
  logEvent("batch" + tag() + ": " + oneLine(text));
  // Variables must not outlive their batch. This has to come before any statement runs, as declare
  // fills the map and execLiteral reads it.
  variables_.clear();
  Outcome o = delayFor(text);
  if (o != Outcome::Done) return o;
  o = statements(text, {}, Scope::Batch, false);
  if (o == Outcome::Done || o == Outcome::Error) conn_->finish();
  return o;
}

Executor::Outcome Executor::statements(const std::string& text, const Params& params, Scope scope, bool moreAfter) {
  // The whole text is split into tokens before anything runs, so an error found by the lexer in
  // the last statement keeps the first from running too.
  LexResult lx = lex(text);
  if (!lx.error.empty()) return error(105, lx.error, scope);
  auto ranges = splitStatements(lx.tokens);
  // A text with no statement in it, such as an empty batch, still needs a DONE, or the client
  // would wait for the end of the reply.
  if (ranges.empty()) {
    done(scope, kDoneFinal, 0, !moreAfter);
    return Outcome::Done;
  }
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Only the final statement may be marked as last, and not even that one when the caller has
    // more to write. With three statements the first two say "more".
    Outcome o = statement(lx.tokens, ranges[i].first, ranges[i].second, params, scope, i + 1 == ranges.size() && !moreAfter);
    // An error or interruption ends the run here; the statements after it are not executed.
    if (o != Outcome::Done) return o;
  }
  return Outcome::Done;
}

Executor::Outcome Executor::statement(const std::vector<Token>& t, size_t b, size_t e, const Params& params, Scope scope,
                                      bool last) {
  // The first token picks the handler, and b up to but not including e is the statement's range in
  // t. Each handler writes its own DONE or error, so a new branch must do so as well.
  const Token& first = t[b];
  if (isWord(first, "select") || isWord(first, "with") || isOp(first, "(")) return query(t, b, e, params, scope, last);
  if (isWord(first, "set")) return set(t, b, e, scope, last);
  if (isWord(first, "begin") || isWord(first, "commit") || isWord(first, "rollback")) {
    // Transaction statements are acknowledged and nothing is passed to SQLite, so a rollback
    // undoes nothing.
    done(scope, kDoneFinal, 0, last);
    return Outcome::Done;
  }
  if (isWord(first, "use")) {
    // A USE with no name falls through to the error below with an empty name, instead of reading
    // past the statement's range.
    std::string db = b + 1 < e ? t[b + 1].text : "";
    if (lowerAscii(db) != "aeosdb")
      return error(911, "Database '" + db + "' does not exist. Make sure that the name is entered correctly.", scope);
    writeEnvChange(&conn_->out(), 1, "aeosdb", "aeosdb");
    writeMessage(&conn_->out(), true, 5701, 0, "Changed database context to 'aeosdb'.");
    done(scope, kDoneFinal, 0, last);
    return Outcome::Done;
  }
  if (isWord(first, "exec") || isWord(first, "execute")) return execLiteral(t, b, e, scope, last);
  if (isWord(first, "declare")) return declare(t, b, e, scope, last);
  return error(156, "Incorrect syntax near the keyword '" + first.text +
                        "'. This test server runs SELECT, SET, USE and EXEC sp_executesql only.", scope);
}

// SET LANGUAGE and SET DATEFORMAT change how written dates are read; other
// SET options are accepted and change nothing here.
Executor::Outcome Executor::set(const std::vector<Token>& t, size_t b, size_t e, Scope scope, bool last) {
  if (b + 1 < e && (isWord(t[b + 1], "language") || isWord(t[b + 1], "dateformat"))) {
    const std::string value = b + 2 < e ? t[b + 2].text : "";
    if (isWord(t[b + 1], "language")) {
      auto lang = findLanguage(value);
      if (!lang) return error(2731, "Cannot set language to '" + value + "' (not known to this test server).", scope);
      // This also replaces dateFormat_ with the language's own order, so an earlier SET DATEFORMAT
      // is overridden, while a later one holds until the language changes again.
      setLanguage(*lang);
      writeEnvChange(&conn_->out(), 2, lang->name, "");
      writeMessage(&conn_->out(), true, 5703, 0, "Changed language setting to " + lang->name + ".");
      logEvent("language" + tag() + ": " + lang->name + " (SET LANGUAGE)");
    } else {
      auto f = parseDateFormat(value);
      if (!f) return error(2741, "SET DATEFORMAT date order '" + value + "' is invalid.", scope);
      dateFormat_ = *f;
    }
  }
  done(scope, kDoneFinal, 0, last);
  return Outcome::Done;
}

Executor::Outcome Executor::query(const std::vector<Token>& t, size_t b, size_t e, const Params& params, Scope scope,
                                  bool last) {
  if (opts_.caseSensitive) {
    // Checked on the tokens as written, because SQLite matches table and column names without
    // regard to case and would accept the wrong spelling.
    if (auto wrongCase = catalog_.checkCase(t, b, e)) return error(wrongCase->number, wrongCase->message, scope);
  }
  const QueryHints hints = splitQueryHints(t, b, e);
  if (hints.error) return error(hints.error->number, hints.error->message, scope);
  for (const std::string& h : hints.hints) logEvent("hint" + tag() + ": OPTION (" + h + ") accepted");
  // The OPTION clause is cut off here, so the translation and the column lookup below see the
  // query alone.
  e = hints.queryEnd;
  TranslateOptions topts;
  topts.compatLevel = opts_.compatLevel;
  topts.dateFormat = dateFormat_;
  topts.language = language_.name;
  // Set anew for each query, since a SET LANGUAGE or SET DATEFORMAT may have come between two of
  // them, even within one batch.
  db_->setDateFormat(dateFormat_);
  ParamTypes ptypes;
  for (const auto& [name, p] : params) {
    topts.params.insert(name);
    ptypes[name] = p.type;
  }
  Translation tr = translateQuery(t, b, e, topts);
  if (tr.error) return error(tr.error->number, tr.error->message, scope);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_->handle(), tr.sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    logEvent("sqlite" + tag() + ": " + oneLine(tr.sql));
    SqlError m = mapSqliteError(sqlite3_errmsg(db_->handle()), opts_.otherWording);
    return error(m.number, m.message, scope);
  }
  Statement stmt(raw);
  for (int i = 1; i <= sqlite3_bind_parameter_count(raw); ++i) {
    const char* n = sqlite3_bind_parameter_name(raw, i);
    // SQLite returns the name with its "@", the same form as the keys of params. A parameter
    // without a name or without an entry stays unbound, and SQLite reads it as NULL.
    auto it = n ? params.find(n) : params.end();
    if (it != params.end()) bindValue(raw, i, it->second.value);
  }
  auto resolved = resolveResultColumns(t, b, e, catalog_, ptypes);
  // The first row is fetched before the columns are described. A failure at this point can still
  // be answered with an error alone, and a column of unknown type can be typed from this row's
  // value.
  int rc = sqlite3_step(raw);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    SqlError m = mapSqliteError(sqlite3_errmsg(db_->handle()), opts_.otherWording);
    return error(m.number, m.message, scope);
  }
  const int count = sqlite3_column_count(raw);
  std::vector<ResultColumn> cols(count);
  // The resolved columns are used as a whole or not at all: if their number differs from SQLite's,
  // names and types would land on the wrong columns.
  const bool useResolved = resolved && static_cast<int>(resolved->size()) == count;
  for (int i = 0; i < count; ++i) {
    std::optional<SqlType> type;
    if (useResolved) {
      cols[i].name = (*resolved)[i].name;
      type = (*resolved)[i].type;
    } else {
      cols[i].name = sqlite3_column_name(raw, i);
    }
    // The type comes from the first source that has one: the resolved column, then the declared
    // type SQLite reports, then the value in the first row.
    if (!type) type = typeFromDecl(sqlite3_column_decltype(raw, i));
    if (!type) {
      type = typeOfValue(rc == SQLITE_ROW ? columnValue(raw, i) : Value());
      logEvent("types" + tag() + ": column " + std::to_string(i + 1) + " typed from its value as " + typeName(*type));
    }
    if (!useResolved) type->nullable = true;  // an outer join may have made it NULL
    cols[i].type = *type;
  }
  // Older clients get the types their TDS version has (SQL Server does the same).
  std::vector<SqlType> sourceTypes(count);
  bool downLevel = false;
  for (int i = 0; i < count; ++i) {
    // The original type is kept beside the one sent, because the values are still read in the
    // original type's form and are converted row by row below.
    sourceTypes[i] = cols[i].type;
    cols[i].type = downLevelType(cols[i].type, wire_);
    downLevel = downLevel || cols[i].type.kind != sourceTypes[i].kind;
  }
  writeColMetadata(&conn_->out(), cols, wire_);
  // Marks a point where the reply may be cut. A cancel goes back to such a mark through
  // cutAtTokenEnd, so every complete token from here on is followed by one.
  conn_->markTokenEnd();
  uint64_t rows = 0;
  std::vector<Value> values(count);
  size_t nextWarning = 0;  // index into opts_.nullWarningAt, kept sorted
  std::vector<int64_t> warnings = opts_.nullWarningAt;
  std::sort(warnings.begin(), warnings.end());
  // As SQL Server with ANSI_WARNINGS on tells of an aggregate that skipped
  // NULLs: an INFO token among the result's tokens (SQLSTATE 01003).
  auto warnBefore = [&](uint64_t row) {
    // The number is the count of rows already written: 0 warns before the first row and 3 after
    // the third. A number given twice sends two messages, and one beyond the end of the result
    // sends none.
    while (nextWarning < warnings.size() && static_cast<uint64_t>(warnings[nextWarning]) == row) {
      writeMessage(&conn_->out(), true, 8153, 10, "Warning: Null value is eliminated by an aggregate or other SET operation.");
      conn_->markTokenEnd();
      logEvent("warning" + tag() + " 8153 before row " + std::to_string(row + 1));
      ++nextWarning;
    }
  };
  while (rc == SQLITE_ROW) {
    warnBefore(rows);
    // A negative setting turns this off. With 2, two rows go out and the error takes the place of
    // the third, its DONE counting 2; a result of just two rows leaves the loop first and ends
    // normally.
    if (opts_.errorAfterRows >= 0 && rows == static_cast<uint64_t>(opts_.errorAfterRows)) {
      logEvent("fault" + tag() + ": error after " + std::to_string(rows) + " rows");
      return error(50000, "Injected failure after " + std::to_string(rows) + " rows (--error-after-rows).", scope, rows, true);
    }
    if (opts_.closeAfterRows >= 0 && rows == static_cast<uint64_t>(opts_.closeAfterRows)) {
      logEvent("fault" + tag() + ": closing the connection after " + std::to_string(rows) + " rows");
      conn_->flushAll();  // the rows so far reach the client, then the line goes dead
      conn_->drop();
      return Outcome::Closed;
    }
    if (opts_.rowDelayMs > 0 && rows >= static_cast<uint64_t>(opts_.rowDelayAfter)) {
      // A slow result: what is ready goes out, then a pause before each row.
      // After fast rows only full packets go, as they would in a fast result.
      const bool fullPackets = opts_.rowDelayAfter > 0;
      if (!(fullPackets ? conn_->flushFull() : conn_->flushAll())) return interrupted(Outcome::Closed, "while sending rows");
      if (rows == static_cast<uint64_t>(opts_.rowDelayAfter))
        logEvent("row-delay" + tag() + " " + std::to_string(opts_.rowDelayMs) + " ms before each row" +
                 (fullPackets ? " after " + std::to_string(rows) + " rows, in full packets" : ""));
      // The pause doubles as the check for a cancel or a lost connection, so a slow result can be
      // stopped before any of its rows.
      switch (conn_->waitInterrupt(opts_.rowDelayMs)) {
        case Connection::Interrupt::None: break;
        case Connection::Interrupt::Attention:
          return interrupted(Outcome::Attention, "after " + std::to_string(rows) + " rows");
        case Connection::Interrupt::Closed: return interrupted(Outcome::Closed, "while sending rows");
        case Connection::Interrupt::Stop: return Outcome::Stop;
      }
    }
    bool anyNull = false;
    for (int i = 0; i < count; ++i) {
      values[i] = columnValue(raw, i);
      anyNull = anyNull || values[i].isNull();
    }
    ByteWriter& w = conn_->out();
    // Remembers where this row starts, so that a value that cannot be written takes the whole row
    // back out.
    size_t rowStart = w.size();
    if (downLevel) {
      for (int i = 0; i < count; ++i) values[i] = downLevelValue(sourceTypes[i], values[i]);
    }
    if (anyNull && wire_.hasDateTimeTypes()) {  // NBCROW came with TDS 7.3
      w.u8(0xD2);
      // One bit per column, lowest bit first, rounded up to whole bytes. Ten columns need (10 + 7)
      // / 8 = 2 bytes, and a NULL in the tenth, i = 9, sets bit 1 of byte 1, which is 0x02.
      std::string bitmap((count + 7) / 8, '\0');
      for (int i = 0; i < count; ++i)
        if (values[i].isNull()) bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (1 << (i % 8)));
      w.bytes(bitmap);
    } else {
      w.u8(0xD1);
    }
    for (int i = 0; i < count; ++i) {
      // The bitmap has already told the client of this NULL, and a value written as well would
      // shift all the columns after it. Clients below TDS 7.3 get no bitmap, so their NULLs go
      // through writeValue.
      if (anyNull && values[i].isNull() && wire_.hasDateTimeTypes()) continue;
      if (auto err = writeValue(&w, cols[i].type, values[i])) {
        // The half-written row is dropped first; otherwise the client would read the error token
        // as more column data.
        w.data().resize(rowStart);
        return error(err->number, err->message, scope, rows, true);
      }
    }
    ++rows;
    conn_->markTokenEnd();
    if (!conn_->flushFull()) return interrupted(Outcome::Closed, "while sending rows");
    // Looks for a cancel without waiting. Doing so every 256 rows keeps the cost per row low while
    // a long result can still be stopped.
    if (rows % 256 == 0) {
      switch (conn_->waitInterrupt(0)) {
        case Connection::Interrupt::None: break;
        case Connection::Interrupt::Attention:
          return interrupted(Outcome::Attention, "after " + std::to_string(rows) + " rows");
        case Connection::Interrupt::Closed: return interrupted(Outcome::Closed, "while sending rows");
        case Connection::Interrupt::Stop: return Outcome::Stop;
      }
    }
    rc = sqlite3_step(raw);
  }
  // The stepping stopped on an error, not at the end. Metadata and perhaps rows are already out,
  // so the error's DONE carries the number of rows written.
  if (rc != SQLITE_DONE) {
    SqlError m = mapSqliteError(sqlite3_errmsg(db_->handle()), opts_.otherWording);
    return error(m.number, m.message, scope, rows, true);
  }
  warnBefore(rows);  // after the last row
  logEvent("done" + tag() + " rows=" + std::to_string(rows));
  done(scope, kDoneCount, rows, last);
  return Outcome::Done;
}

// DECLARE @v type = N'..' [+ NCHAR(n) + N'..' ...]: a text variable built
// from literals and NCHAR(), which is what a script needs to hand a
// separator character that cannot be typed to sp_executesql.
Executor::Outcome Executor::declare(const std::vector<Token>& t, size_t b, size_t e, Scope scope, bool last) {
  size_t i = b + 1;
  if (i >= e || t[i].type != Tok::Variable) return error(102, "Incorrect syntax near 'DECLARE'.", scope);
  WireParam v;
  v.name = t[i++].text;
  std::string type;
  while (i < e && !isOp(t[i], "=")) type += t[i++].text;
  std::optional<SqlType> parsed = parseSqlType(type);
  if (!parsed) return error(2715, "Column, parameter, or variable: cannot find data type " + type + ".", scope);
  v.type = *parsed;
  if (i >= e) return error(102, "This test server declares variables with a value only: DECLARE @v type = ...", scope);
  std::string text;
  for (++i; i < e;) {
    if (t[i].type == Tok::NString || t[i].type == Tok::String) {
      text += t[i++].text;
    } else if (isWord(t[i], "nchar") && i + 3 < e && isOp(t[i + 1], "(") && t[i + 2].type == Tok::Number &&
               isOp(t[i + 3], ")")) {
      // NCHAR(n) spans four tokens: the word, the bracket, the number and the closing bracket. So
      // N'a' + NCHAR(9) appends "a", then a tab, and moves on by four after the second part.
      const std::optional<std::string> c = ncharText(std::stoll(t[i + 2].text));
      if (!c) return error(50000, "The test server takes NCHAR(0..65535) without surrogates only.", scope);
      text += *c;
      i += 4;
    } else {
      return error(102, "Incorrect syntax near '" + t[i].text + "'. This test server joins N'...' and NCHAR(n) only.",
                   scope);
    }
    if (i < e && isOp(t[i], "+")) ++i;
    else if (i < e) return error(102, "Incorrect syntax near '" + t[i].text + "'.", scope);
  }
  v.value = Value::ofText(text);
  // Stored under the lower-case name, as execLiteral looks it up, so @Sep and @sep are the same
  // variable.
  variables_[lowerAscii(v.name)] = v;
  done(scope, kDoneFinal, 0, last);
  return Outcome::Done;
}

Executor::Outcome Executor::execLiteral(const std::vector<Token>& t, size_t b, size_t e, Scope scope, bool last) {
  size_t i = b + 1;
  std::string name;
  // Walks a dotted name and keeps its last part, so sys.sp_executesql is recognised as
  // sp_executesql.
  while (i < e && (t[i].type == Tok::Ident || t[i].type == Tok::QuotedIdent)) {
    name = t[i].text;
    ++i;
    if (i < e && isOp(t[i], ".")) ++i;
    else break;
  }
  if (lowerAscii(name) != "sp_executesql")
    return error(2812, "Could not find stored procedure '" + name + "'.", scope);
  // Arguments: [@name =] literal, ...
  std::vector<WireParam> args;
  while (i < e) {
    WireParam p;
    // A variable token can be an argument's name or its value. Only an "=" right after it makes it
    // a name; otherwise it is left for the switch below to look up.
    if (t[i].type == Tok::Variable && i + 1 < e && isOp(t[i + 1], "=")) {
      p.name = t[i].text;
      i += 2;
    }
    bool negative = false;
    if (i < e && isOp(t[i], "-")) negative = true, ++i;
    if (i >= e) return error(102, "Incorrect syntax near the end of the EXEC statement.", scope);
    const Token& v = t[i++];
    switch (v.type) {
      case Tok::NString: p.type = *parseSqlType("nvarchar(max)"); p.value = Value::ofText(v.text); break;
      case Tok::String: p.type = *parseSqlType("varchar(max)"); p.value = Value::ofText(v.text); break;
      case Tok::Number:
        if (v.text.find_first_of(".eE") == std::string::npos) {
          p.type = *parseSqlType("bigint");
          // The sign is joined to the digits before parsing, because the smallest bigint,
          // -9223372036854775808, has no positive counterpart that would fit. A number with a
          // point or an exponent is sent as float instead.
          p.value = Value::ofInt(std::stoll((negative ? "-" : "") + v.text));
        } else {
          p.type = *parseSqlType("float");
          p.value = Value::ofReal(std::stod((negative ? "-" : "") + v.text));
        }
        break;
      case Tok::Binary: {
        p.type = *parseSqlType("varbinary(max)");
        // An odd number of digits gets a leading zero, so that each byte has two: ABC becomes 0ABC
        // and gives the bytes 0A and BC.
        std::string hex = v.text.size() % 2 ? "0" + v.text : v.text, bytes;
        for (size_t k = 0; k < hex.size(); k += 2) bytes += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
        p.value = Value::ofBlob(bytes);
        break;
      }
      case Tok::Variable: {
        auto found = variables_.find(lowerAscii(v.text));
        if (found == variables_.end()) return error(137, "Must declare the scalar variable \"" + v.text + "\".", scope);
        p.type = found->second.type;
        p.value = found->second.value;
        break;
      }
      default:
        // A NULL has no type of its own and is passed as int; bindAndRun then casts it to the
        // declared type.
        if (isWord(v, "null")) {
          p.type = *parseSqlType("int");
          break;
        }
        return error(102, "Incorrect syntax near '" + v.text + "'. EXEC arguments must be literals here.", scope);
    }
    args.push_back(p);
    if (i < e && isOp(t[i], ",")) ++i;
    else if (i < e) return error(102, "Incorrect syntax near '" + t[i].text + "'.", scope);
  }
  if (args.empty()) return error(201, "Procedure or function 'sp_executesql' expects parameter '@stmt', which was not supplied.", scope);
  // The first two arguments are taken by position as the statement and its declarations, whatever
  // names they carry. The names count only from the third argument on.
  std::string stmt = args[0].value.s;
  std::string decl = args.size() > 1 ? args[1].value.s : "";
  // The min keeps the start within the list when only the statement was given; the values are then
  // empty.
  std::vector<WireParam> values(args.begin() + std::min<size_t>(2, args.size()), args.end());
  if (scope == Scope::Proc) {
    // Nested in a procedure call (a prepared batch): its results belong to the outer call.
    logEvent("statement" + tag() + ": " + oneLine(stmt));
    // Runs without executeSql, so no second return status and DONEPROC are written inside the
    // outer call. Scope::Batch tells bindAndRun that the delays were already applied to the
    // enclosing text.
    return bindAndRun(stmt, decl, values, Scope::Batch);
  }
  return executeSql(stmt, decl, std::move(values), scope, last);
}

Executor::Outcome Executor::executeSql(const std::string& stmt, const std::string& decl, std::vector<WireParam> values,
                                       Scope outer, bool last, std::optional<int> handleOut) {
  logEvent("statement" + tag() + ": " + oneLine(stmt));
  if (!decl.empty()) logEvent("declaration" + tag() + ": " + oneLine(decl));
  // After a cancel or a lost connection the reply is over, so the closing tokens below are written
  // for Done and Error alone. Their order is fixed: return status, output values, DONEPROC.
  Outcome o = bindAndRun(stmt, decl, values, outer);
  if (o == Outcome::Done || o == Outcome::Error) {
    writeReturnStatus(&conn_->out(), o == Outcome::Done ? 0 : 1);
    // The handle is returned even when the statement failed, since prepared has stored it by then
    // and the client may still execute or release it.
    if (handleOut) writeReturnValue(&conn_->out(), 1, "@handle", *handleOut, wire_);
    // After an error nothing follows: the request ends here.
    uint16_t status = o == Outcome::Done ? (last ? 0 : kDoneMore) : kDoneError;
    writeDone(&conn_->out(), kDoneProc, status, 0, 0, wire_);
  }
  return o;
}

Executor::Outcome Executor::bindAndRun(const std::string& stmt, const std::string& decl,
                                       const std::vector<WireParam>& values, Scope outer) {
  std::vector<BoundParam> declared;
  std::string why;
  // Errors in this method use Scope::Proc, because the DONEPROC that ends the call is still to
  // come from executeSql.
  if (!parseDeclarations(decl, &declared, &why)) return error(102, why, Scope::Proc);
  Params params;
  for (size_t k = 0; k < values.size(); ++k) {
    const WireParam& v = values[k];
    const BoundParam* target = nullptr;
    // A named value may come in any order and is matched without regard to case. An unnamed one
    // takes the declaration at its own index: for "@a int, @b date" the second value goes to @b.
    if (!v.name.empty()) {
      for (const auto& d : declared)
        if (d.name == lowerAscii(v.name)) target = &d;
      if (!target) return error(8145, v.name + " is not a parameter for procedure sp_executesql.", Scope::Proc);
    } else if (k < declared.size()) {
      target = &declared[k];
    } else {
      return error(8144, "Procedure or function sp_executesql has too many arguments specified.", Scope::Proc);
    }
    logEvent("param" + tag() + " " + (v.name.empty() ? target->name : v.name) + " " + typeName(v.type) + " = " +
             oneLine(displayValue(v.value)));
    // The value is cast from the type it was sent as to the declared one, with the session's date
    // order for written dates. The query then sees the declared type, as ptypes in query assumes.
    Converted c = castTo(v.value, target->type, sourceTypeName(v.type), dateFormat_);
    if (c.error) return error(c.error->number, c.error->message, Scope::Proc);
    params[target->name] = BoundParam{target->name, target->type, c.value};
  }
  // Checked after all values are placed, so a declared parameter is reported as missing here
  // rather than read as NULL by SQLite.
  for (const auto& d : declared)
    if (!params.count(d.name))
      return error(8178, "The parameterized query '(" + decl + ")" + stmt.substr(0, 60) + "' expects the parameter '" +
                             d.name + "', which was not supplied.", Scope::Proc);
  // For a batch the delays were matched in runBatch against the full text, which holds this
  // statement too; matching again would wait twice. An RPC passes no such step, so it is done
  // here.
  if (outer == Scope::Proc) {
    Outcome o = delayFor(stmt);
    if (o != Outcome::Done) return o;
  }
  return statements(stmt, params, Scope::Proc, true);
}

Executor::Outcome Executor::runRpc(std::string_view payload) {
  ByteReader r(payload);
  // The payload may begin with a block of headers whose first four bytes give its total length,
  // those four included. A plausible total of 22 moves on to byte 22; any other value means that
  // the call starts at byte 0.
  if (payload.size() >= 4) {
    uint32_t total = r.u32();
    if (total >= 4 && total <= payload.size()) r.seek(total);
    else r.seek(0);
  }
  uint16_t nameLen = r.u16();
  std::string proc;
  int procId = -1;
  // A length of 0xFFFF says that a procedure number follows in place of a name. Otherwise the
  // length counts UTF-16 units of two bytes, so the 13 of sp_executesql stands for 26 bytes.
  if (nameLen == 0xFFFF) {
    procId = r.u16();
  } else {
    proc = utf8FromUtf16le(r.bytes(nameLen * 2u));
  }
  // Not used, but it must be read for the parameters to start at the right byte.
  r.u16();  // option flags
  std::vector<WireParam> params;
  while (r.ok() && r.remaining() > 0) {
    uint8_t next = static_cast<uint8_t>(payload[r.pos()]);
    if (next == 0x80 || next == 0xFF || next == 0xFE) break;  // another RPC in the batch: not supported
    SqlError bad;
    auto p = readParam(&r, static_cast<int>(params.size()) + 1, wire_.hasDateTimeTypes(), &bad);
    if (!p) {
      logEvent("rpc" + tag() + ": " + bad.message);
      Outcome o = error(bad.number, bad.message, Scope::Batch);
      // This path returns before the common finish at the end of the method, so it sends the reply
      // itself.
      conn_->finish();
      return o;
    }
    params.push_back(std::move(*p));
  }
  std::string bare = lowerAscii(proc);
  // Reduces the name to the form used in the table below: [sys].[sp_executesql] loses everything
  // up to the last dot, then its brackets.
  if (auto dot = bare.rfind('.'); dot != std::string::npos) bare = bare.substr(dot + 1);
  if (!bare.empty() && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  static const std::map<std::string, int> kProcIds = {{"sp_executesql", 10}, {"sp_prepare", 11}, {"sp_execute", 12},
                                                      {"sp_prepexec", 13}, {"sp_unprepare", 15}};
  int id = procId;
  // Calls by name and by number meet here, and the rest of the method goes by id alone. A name not
  // in the table leaves id at -1, so known stays empty and the call ends in error 2812.
  if (id < 0 && kProcIds.count(bare)) id = kProcIds.at(bare);
  std::string known;
  for (const auto& [n, i] : kProcIds)
    if (i == id) known = n;
  std::string how = procId >= 0 ? "procid " + std::to_string(procId) : "by name";
  logEvent("rpc" + tag() + " " + (known.empty() ? (procId >= 0 ? how : proc) : known + " (" + how + ")") + " with " +
           std::to_string(params.size()) + " parameters");
  Outcome o;
  if (id == 10) {
    // Checked before executeSql, which takes the statement as text; a NULL or a number would
    // otherwise run as an empty statement.
    if (params.empty() || !isCharacter(params[0].type.kind) || params[0].value.isNull()) {
      o = error(214, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.", Scope::Batch);
    } else {
      logEvent("param" + tag() + " " + (params[0].name.empty() ? "#1" : params[0].name) + " " +
               typeName(params[0].type) + " (the statement)");
      std::string decl = params.size() > 1 ? params[1].value.s : "";
      std::vector<WireParam> values(params.begin() + std::min<size_t>(2, params.size()), params.end());
      o = executeSql(params[0].value.s, decl, std::move(values), Scope::Proc, true);
    }
  } else if (!known.empty()) {
    o = prepared(id, std::move(params));
  } else {
    o = error(2812, "Could not find stored procedure '" + (procId >= 0 ? how : proc) + "'.", Scope::Batch);
  }
  // The other outcomes need no finish: interrupted has closed a cancelled reply, and after Closed
  // or Stop the connection is no longer used.
  if (o == Outcome::Done || o == Outcome::Error) conn_->finish();
  return o;
}

}  // namespace tdsserver

namespace tdsserver {

// The prepared-statement procedures drivers use for SQLPrepare/SQLExecute:
// sp_prepare (11), sp_execute (12), sp_prepexec (13), sp_unprepare (15).
Executor::Outcome Executor::prepared(int procId, std::vector<WireParam> params) {
  // A missing or NULL parameter reads as an empty text, so a statement prepared without
  // declarations simply has none.
  auto text = [&](size_t i) { return i < params.size() && !params[i].value.isNull() ? params[i].value.s : std::string(); };
  // For both calls the parameters are the handle, the declarations and the statement, in that
  // order, hence text(2) for the statement and text(1) for the declarations.
  if (procId == 11 || procId == 13) {
    if (params.size() < 3) return error(201, "Procedure or function expects parameter '@stmt', which was not supplied.", Scope::Batch);
    int handle = nextHandle_++;
    // Stored unread: with sp_prepare alone, a syntax error in the statement shows up only when
    // sp_execute runs it.
    prepared_[handle] = Prepared{text(2), text(1)};
    if (procId == 13) {
      // The values for the first run start after the three fixed parameters.
      std::vector<WireParam> values(params.begin() + 3, params.end());
      return executeSql(text(2), text(1), std::move(values), Scope::Proc, true, handle);
    }
    logEvent("statement" + tag() + ": " + oneLine(text(2)) + " (prepared as handle " + std::to_string(handle) + ")");
    writeReturnStatus(&conn_->out(), 0);
    writeReturnValue(&conn_->out(), 1, "@handle", handle, wire_);
    writeDone(&conn_->out(), kDoneProc, 0, 0, 0, wire_);
    return Outcome::Done;
  }
  // A missing handle, or one not sent as an integer, becomes -1. Handles are given out from 1
  // upwards, so the lookup fails and the client gets error 8179.
  int handle = params.empty() || params[0].value.type != Value::Type::Int ? -1 : static_cast<int>(params[0].value.i);
  auto it = prepared_.find(handle);
  if (it == prepared_.end()) return error(8179, "Could not find prepared statement with handle " + std::to_string(handle) + ".", Scope::Batch);
  if (procId == 15) {
    // The number is not given out again, as nextHandle_ only counts up, so a later call with a
    // released handle gets the error above instead of another statement.
    prepared_.erase(it);
    writeReturnStatus(&conn_->out(), 0);
    writeDone(&conn_->out(), kDoneProc, 0, 0, 0, wire_);
    return Outcome::Done;
  }
  // What follows the handle are the values, matched against the stored declarations just as in a
  // direct sp_executesql call.
  std::vector<WireParam> values(params.begin() + 1, params.end());
  Prepared p = it->second;
  return executeSql(p.stmt, p.decl, std::move(values), Scope::Proc, true);
}

}  // namespace tdsserver
