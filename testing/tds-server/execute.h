// Runs the requests of a logged-in connection against the database and
// writes the TDS response: SQL batches (SELECT, SET, USE, EXEC sp_executesql
// with literal arguments) and RPC calls of sp_executesql, with the fault
// options (delay, error or hang-up after N rows) and cancels applied.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog.h"
#include "connection.h"
#include "database.h"
#include "languages.h"
#include "lexer.h"
#include "options.h"
#include "tds_types.h"
#include "tokens.h"

namespace tdsserver {

struct BoundParam {
  std::string name;  // lower case, with "@"
  SqlType type;      // declared type
  Value value;       // in the stored encoding of the declared type
};
using Params = std::map<std::string, BoundParam>;

class Executor {
 public:
  Executor(Connection* conn, const Options& opts, Database* db, const Catalog& catalog)
      : conn_(conn), opts_(opts), db_(db), catalog_(catalog) {}

  // What became of a request. After Closed or Stop the connection is unusable.
  enum class Outcome { Done, Error, Attention, Closed, Stop };

  Outcome runBatch(const std::string& text);
  Outcome runRpc(std::string_view payload);
  // Answers a cancel that arrived when no request was running.
  void acknowledgeAttention();
  // The session's language, set at login and by SET LANGUAGE.
  void setLanguage(const Language& l) { language_ = l; dateFormat_ = l.dateFormat; }
  // The TDS version the login agreed on.
  void setWire(const Wire& w) { wire_ = w; }

 private:
  enum class Scope { Batch, Proc };

  Outcome statements(const std::string& text, const Params& params, Scope scope, bool moreAfter);
  Outcome statement(const std::vector<Token>& t, size_t b, size_t e, const Params& params, Scope scope, bool last);
  Outcome query(const std::vector<Token>& t, size_t b, size_t e, const Params& params, Scope scope, bool last);
  Outcome set(const std::vector<Token>& t, size_t b, size_t e, Scope scope, bool last);
  Outcome execLiteral(const std::vector<Token>& t, size_t b, size_t e, Scope scope, bool last);
  Outcome declare(const std::vector<Token>& t, size_t b, size_t e, Scope scope, bool last);
  // sp_executesql: the statement, its declarations and the values as sent.
  // handleOut: a prepared-statement handle to return as output parameter 1.
  Outcome executeSql(const std::string& stmt, const std::string& decl, std::vector<WireParam> values, Scope outer,
                     bool last, std::optional<int> handleOut = std::nullopt);
  Outcome prepared(int procId, std::vector<WireParam> params);
  Outcome bindAndRun(const std::string& stmt, const std::string& decl, const std::vector<WireParam>& values, Scope outer);
  Outcome delayFor(const std::string& text);
  Outcome error(int number, const std::string& message, Scope scope, uint64_t rows = 0, bool count = false);
  Outcome interrupted(Outcome o, const std::string& when);
  void done(Scope scope, uint16_t status, uint64_t rows, bool last);
  std::string tag() const;

  struct Prepared {
    std::string stmt, decl;
  };
  std::map<int, Prepared> prepared_;  // sp_prepare / sp_prepexec handles
  // DECLARE @v type = text: the batch's variables by lower-case name, for
  // EXEC arguments; a new batch starts without any.
  std::map<std::string, WireParam> variables_;
  int nextHandle_ = 1;

  Language language_{"us_english", DateFormat::Mdy};
  Wire wire_;
  DateFormat dateFormat_ = DateFormat::Mdy;  // the language's, or SET DATEFORMAT's

  Connection* conn_;
  const Options& opts_;
  Database* db_;
  const Catalog& catalog_;
};

}  // namespace tdsserver
