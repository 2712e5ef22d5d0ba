/*
 * Parses the script's tokens in a single pass and applies each statement as soon as it is read, so
 * a table must be created before rows go into it. loadDataFile() reads the file and hands its text
 * to loadDataScript(), which lexes it, runs a Loader inside one transaction, builds the indexes
 * and commits. Parse and value errors travel as a thrown LoadError and become a Status there.
 * Loader's methods share the cursor pos_, and each leaves it on the first token it did not use.
 */
#include "data_file.h"

#include <fstream>
#include <sstream>

#include "aeos_indexes.h"
#include "lexer.h"
#include "sqlite_ext.h"

namespace tdsserver {

namespace {

// Thrown from any depth of the parser and caught only in loadDataScript(), which puts the script's
// name in front of the line.
struct LoadError {
  int line;
  std::string reason;
};


// Recursive-descent parser over a token list that must end with Tok::End, since the loops look at
// t_[pos_] without checking the size. It keeps references and pointers only, so the tokens,
// database and catalog must outlive it.
class Loader {
 public:
  Loader(const std::vector<Token>& t, Database* db, Catalog* c) : t_(t), db_(db), catalog_(c) {}

  void run() {
    while (t_[pos_].type != Tok::End) {
      if (isOp(t_[pos_], ";") || isWord(t_[pos_], "go")) {
        ++pos_;
        continue;
      }
      if (isWord(t_[pos_], "create")) createTable();
      else if (isWord(t_[pos_], "insert")) insert();
      else fail("expected CREATE TABLE or INSERT, found '" + t_[pos_].text + "'");
    }
  }

 private:
  const std::vector<Token>& t_;
  Database* db_;
  Catalog* catalog_;
  size_t pos_ = 0;

  // Reports the line of the current token, so call it before moving past the offending one. Checks
  // made later throw LoadError with a line saved earlier.
  [[noreturn]] void fail(const std::string& why) const { throw LoadError{t_[pos_].line, why}; }

  void expectOp(const char* op) {
    if (!isOp(t_[pos_], op)) fail(std::string("expected '") + op + "', found '" + t_[pos_].text + "'");
    ++pos_;
  }

  void expectWord(const char* w) {
    if (!isWord(t_[pos_], w)) fail(std::string("expected ") + w + ", found '" + t_[pos_].text + "'");
    ++pos_;
  }

  std::string ident() {
    const Token& t = t_[pos_];
    if (t.type != Tok::Ident && t.type != Tok::QuotedIdent) fail("expected a name, found '" + t.text + "'");
    ++pos_;
    return t.text;
  }

  // [aeosdb.][dbo.]name
  std::string tableName() {
    // Accepts t, dbo.t and aeosdb.dbo.t; the qualifiers are compared without regard to case and
    // then discarded, leaving only the last part.
    std::vector<std::string> parts{ident()};
    while (isOp(t_[pos_], ".")) {
      ++pos_;
      parts.push_back(ident());
    }
    if (parts.size() > 3) fail("too many name parts");
    if (parts.size() == 3 && lowerAscii(parts[0]) != "aeosdb") fail("tables live in database aeosdb, not " + parts[0]);
    if (parts.size() >= 2 && lowerAscii(parts[parts.size() - 2]) != "dbo")
      fail("tables live in schema dbo, not " + parts[parts.size() - 2]);
    return parts.back();
  }

  void statementEnd() {
    if (!isOp(t_[pos_], ";")) fail("expected ';' at the end of the statement, found '" + t_[pos_].text + "'");
    ++pos_;
  }

  void createTable() {
    ++pos_;
    expectWord("table");
    // Saved now because errors found after the closing semicolon should still point at the table's
    // name.
    int line = t_[pos_].line;
    Table table;
    table.name = tableName();
    if (catalog_->find(table.name)) fail("table " + table.name + " is defined twice");
    expectOp("(");
    for (;;) {
      if (isWord(t_[pos_], "primary") || isWord(t_[pos_], "constraint") || isWord(t_[pos_], "unique")) {
        // Table constraints mean nothing to a read-only test database.
        int depth = 0;
        // Only a comma or parenthesis at depth 0 ends the constraint. In PRIMARY KEY (a, b), the
        // inner comma is seen at depth 1 and skipped, and the closing parenthesis brings the depth
        // back to 0.
        while (t_[pos_].type != Tok::End && !(depth == 0 && (isOp(t_[pos_], ",") || isOp(t_[pos_], ")")))) {
          if (isOp(t_[pos_], "(")) ++depth;
          if (isOp(t_[pos_], ")")) --depth;
          ++pos_;
        }
      } else {
        Column c;
        c.name = ident();
        if (table.find(c.name)) fail("column " + c.name + " is defined twice");
        std::string typeText = t_[pos_].text;
        if (t_[pos_].type != Tok::Ident && t_[pos_].type != Tok::QuotedIdent) fail("expected the type of column " + c.name);
        ++pos_;
        if (isOp(t_[pos_], "(")) {
          while (t_[pos_].type != Tok::End && !isOp(t_[pos_], ")")) typeText += t_[pos_++].text;
          expectOp(")");
          typeText += ")";
        }
        auto type = parseSqlType(typeText);
        if (!type) fail("unknown or invalid type '" + typeText + "' for column " + c.name);
        c.type = *type;
        for (;;) {
          // The next token is read only after the current one has matched a word, so this
          // lookahead cannot run past the End token.
          if (isWord(t_[pos_], "not") && isWord(t_[pos_ + 1], "null")) {
            c.type.nullable = false;
            pos_ += 2;
          } else if (isWord(t_[pos_], "null")) {
            ++pos_;
          } else if (isWord(t_[pos_], "primary") && isWord(t_[pos_ + 1], "key")) {
            c.type.nullable = false;
            pos_ += 2;
          } else if (isWord(t_[pos_], "collate")) {
            pos_ += 2;
          } else {
            break;
          }
        }
        table.columns.push_back(c);
      }
      if (isOp(t_[pos_], ",")) {
        ++pos_;
        continue;
      }
      expectOp(")");
      break;
    }
    statementEnd();
    if (table.columns.empty()) throw LoadError{line, "table " + table.name + " has no columns"};
    // NOT NULL is carried only inside the declared type name, as in bigint_nn, so SQLite does not
    // enforce it; insert() has to check it.
    std::string sql = "CREATE TABLE " + quoteSqliteIdent(table.name) + " (";
    for (size_t i = 0; i < table.columns.size(); ++i) {
      const auto& c = table.columns[i];
      sql += (i ? ", " : "") + quoteSqliteIdent(c.name) + " " + declTypeFor(c.type) + " COLLATE MSSQL";
    }
    sql += ")";
    auto st = db_->exec(sql);
    if (!st.ok()) throw LoadError{line, st.message()};
    // Added only after SQLite has accepted the table, so that insert() finds no table that SQLite
    // refused.
    catalog_->add(std::move(table));
  }

  // Reads one optionally signed value and sets source to the SQL type name of the literal, which
  // castTo() receives along with the value. NULL leaves it at varchar.
  Value literal(std::string* source) {
    const Token& t = t_[pos_];
    bool negative = false;
    if (isOp(t, "-") || isOp(t, "+")) {
      negative = isOp(t, "-");
      ++pos_;
      if (t_[pos_].type != Tok::Number) fail("expected a number after the sign");
    }
    const Token& v = t_[pos_++];
    *source = "varchar";
    switch (v.type) {
      case Tok::Number: {
        *source = "numeric";
        bool real = v.text.find_first_of(".eE") != std::string::npos;
        // The sign is joined before conversion so that -9223372036854775808 still fits an integer.
        // Without the sign the same digits overflow, set errno and fall through to a real.
        std::string text = (negative ? "-" : "") + v.text;
        if (!real) {
          errno = 0;
          long long n = std::strtoll(text.c_str(), nullptr, 10);
          if (errno == 0) return Value::ofInt(n);
        }
        return Value::ofReal(std::strtod(text.c_str(), nullptr));
      }
      case Tok::String: return Value::ofText(v.text);
      case Tok::NString: *source = "nvarchar"; return Value::ofText(v.text);
      case Tok::Binary: {
        *source = "varbinary";
        // An odd number of digits gets a leading zero: ABC becomes 0ABC and yields the bytes 0A
        // and BC.
        std::string hex = v.text.size() % 2 ? "0" + v.text : v.text, bytes;
        for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        return Value::ofBlob(bytes);
      }
      default:
        if (isWord(v, "null")) return Value();
        // Steps back onto the rejected token so that fail() reports its line rather than that of
        // the token after it.
        --pos_;
        fail("expected a value (number, '...', N'...', 0x..., NULL), found '" + v.text + "'");
    }
  }

  void insert() {
    ++pos_;
    if (isWord(t_[pos_], "into")) ++pos_;
    std::string name = tableName();
    const Table* table = catalog_->find(name);
    if (!table) fail("unknown table " + name + " (CREATE TABLE must come first)");
    // The order of cols is the order of the values in each row. The pointers lead into the
    // catalog's table, which this method does not change.
    std::vector<const Column*> cols;
    if (isOp(t_[pos_], "(")) {
      ++pos_;
      for (;;) {
        std::string c = ident();
        const Column* col = table->find(c);
        if (!col) fail("table " + table->name + " has no column " + c);
        cols.push_back(col);
        if (isOp(t_[pos_], ",")) {
          ++pos_;
          continue;
        }
        expectOp(")");
        break;
      }
    } else {
      for (const auto& c : table->columns) cols.push_back(&c);
    }
    expectWord("values");
    std::string sql = "INSERT INTO " + quoteSqliteIdent(table->name) + " (";
    for (size_t i = 0; i < cols.size(); ++i) sql += (i ? ", " : "") + quoteSqliteIdent(cols[i]->name);
    sql += ") VALUES (";
    for (size_t i = 0; i < cols.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_->handle(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
      fail(sqlite3_errmsg(db_->handle()));
    // Takes ownership at once, so the statement is finalized even when a bad row throws.
    Statement stmt(raw);
    for (;;) {
      expectOp("(");
      int rowLine = t_[pos_].line;
      std::vector<Value> row;
      for (;;) {
        // Checked before the lookup below, which would otherwise index past the end of cols.
        if (row.size() == cols.size()) fail("more values than columns");
        const Column* col = cols[row.size()];
        // Saved because literal() moves the cursor on, possibly to a later line.
        int valueLine = t_[pos_].line;
        std::string source;
        Value v = literal(&source);
        if (v.isNull() && !col->type.nullable)
          throw LoadError{valueLine, "column " + col->name + " is NOT NULL but the value is NULL"};
        // Values are converted to the column's type while loading, so one that does not fit is
        // reported with its line and the row is not stored.
        Converted c = castTo(v, col->type, source);
        if (c.error)
          throw LoadError{valueLine, "value " + displayValue(v) + " for column " + col->name + " (" +
                                         typeName(col->type) + "): " + c.error->message};
        row.push_back(c.value);
        if (isOp(t_[pos_], ",")) {
          ++pos_;
          continue;
        }
        expectOp(")");
        break;
      }
      if (row.size() != cols.size())
        throw LoadError{rowLine, std::to_string(cols.size()) + " values expected, " + std::to_string(row.size()) + " given"};
      // Columns left out must allow NULL.
      for (const auto& c : table->columns) {
        bool given = false;
        // Compares addresses, which works because cols points at these same Column objects.
        for (const Column* g : cols) given = given || g == &c;
        if (!given && !c.type.nullable) throw LoadError{rowLine, "column " + c.name + " is NOT NULL and has no value"};
      }
      // The one prepared statement serves every row, and SQLite refuses new bindings on a
      // statement that has been stepped but not reset. For the first row this changes nothing.
      sqlite3_reset(stmt.get());
      // SQLite numbers parameters from 1, so row[0] goes to parameter 1.
      for (size_t i = 0; i < row.size(); ++i) bindValue(stmt.get(), static_cast<int>(i + 1), row[i]);
      if (sqlite3_step(stmt.get()) != SQLITE_DONE) throw LoadError{rowLine, sqlite3_errmsg(db_->handle())};
      if (isOp(t_[pos_], ",")) {
        ++pos_;
        continue;
      }
      break;
    }
    statementEnd();
  }
};

}  // namespace

// Lexing errors return before BEGIN, so they leave no transaction open. A failed statement or
// index build rolls back before returning, which undoes the tables and rows SQLite took from this
// script.
marvok::Status loadDataScript(const std::string& name, const std::string& text, Database* db, Catalog* catalog) {
  LexResult lexed = lex(text);
  if (!lexed.error.empty()) return marvok::Status::Error(name + ":" + std::to_string(lexed.errorLine) + ": " + lexed.error);
  auto st = db->exec("BEGIN");
  if (!st.ok()) return marvok::Status::Error(name + ":1: " + st.message());
  try {
    Loader(lexed.tokens, db, catalog).run();
  } catch (const LoadError& e) {
    db->exec("ROLLBACK");
    return marvok::Status::Error(name + ":" + std::to_string(e.line) + ": " + e.reason);
  }
  // Runs after the rows are in but before COMMIT, so data and indexes appear together or not at
  // all.
  st = createAeosIndexes(db, *catalog);
  if (!st.ok()) {
    db->exec("ROLLBACK");
    return marvok::Status::Error(name + ": creating the indexes: " + st.message());
  }
  st = db->exec("COMMIT");
  if (!st.ok()) return marvok::Status::Error(name + ": " + st.message());
  return marvok::Status::OK();
}

marvok::Status loadDataFile(const std::string& path, Database* db, Catalog* catalog) {
  // Binary mode keeps the bytes as stored, so the lexer sees the original line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) return marvok::Status::Error(path + ":0: cannot open the file");
  std::ostringstream s;
  s << in.rdbuf();
  return loadDataScript(path, s.str(), db, catalog);
}

}  // namespace tdsserver
