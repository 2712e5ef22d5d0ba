/*
 * Runs parameterised queries through the wide ODBC calls and hands out their rows one at a time.
 * Open only allocates handles; the first Query logs in, binds the SQL text, the declarations and
 * the values to one call, and returns a cursor standing before the first row. After each
 * successful Next() the cursor's readers fetch columns of the current row. The cursor uses its
 * connection to redact driver messages, so the connection must outlive it.
 */
#include "db/odbc.h"

#include <fmt/format.h>
#include <sqlucode.h>

#include <cstring>

#include "db/date_text.h"
#include "db/redact.h"
#include "db/utf16.h"

namespace marvok::odbc {

namespace {

// Some driver managers define SQLWCHAR as a 4-byte wchar_t, and the casts in wide() would then
// pass garbled text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide ODBC calls must take UTF-16");

// The pointer holds only while the string is neither resized nor moved.
SQLWCHAR* wide(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// ODBC takes integer attributes in the pointer argument itself; the value is not an address.
SQLPOINTER intAttr(uint64_t v) { return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(v)); }

}  // namespace

// Frees the handle held so far, then empties the source so that one ODBC handle has one owner.
// Without the self test, assigning a handle to itself would free it.
Handle& Handle::operator=(Handle&& o) noexcept {
  if (this != &o) {
    reset();
    type_ = o.type_;
    h_ = o.h_;
    o.h_ = SQL_NULL_HANDLE;
  }
  return *this;
}

void Handle::reset() {
  if (h_ != SQL_NULL_HANDLE) SQLFreeHandle(type_, h_);
  h_ = SQL_NULL_HANDLE;
}

// Joins the diagnostic records, counted from 1 until the driver has no more, in the form "28000
// [18456] Login failed". Call it right after the failure: the next ODBC call on the same handle
// discards the records.
std::string diagnostics(const Handle& h, const std::string& fallback) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::u16string msg(1024, u'\0');
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLGetDiagRecW(h.type(), h.get(), i, state, &native, wide(msg),
                                  static_cast<SQLSMALLINT>(msg.size()), &len);
    // `len` leaves out the ending NUL, so 1024 or more means the text was cut at 1023 characters.
    // The second call gets room for all of it.
    if (rc == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(msg.size())) {
      msg.assign(static_cast<size_t>(len) + 1, u'\0');
      rc = SQLGetDiagRecW(h.type(), h.get(), i, state, &native, wide(msg), static_cast<SQLSMALLINT>(msg.size()),
                          &len);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    msg.resize(std::min<size_t>(static_cast<size_t>(len), msg.size()));
    std::u16string st(reinterpret_cast<const char16_t*>(state), 5);
    if (!out.empty()) out += "; ";
    out += fmt::format("{} [{}] {}", fromUTF16(st), native, fromUTF16(msg));
  }
  return out.empty() ? fallback : out;
}

// ---- Connection ----

Connection::Connection(std::string cs, Handle env, Handle dbc)
    : connectionString_(std::move(cs)), env_(std::move(env)), dbc_(std::move(dbc)) {}

// The body runs before the members are destroyed, and ODBC wants a connection disconnected before
// its handle is freed.
Connection::~Connection() {
  if (connected_) SQLDisconnect(dbc_.get());
}

std::string Connection::Redact(std::string text) const { return redactSecrets(std::move(text), connectionString_); }

// Makes no contact with the server, so success says nothing about whether it can be reached. The
// version must be set on the environment before a connection handle can be allocated from it.
Result<std::unique_ptr<Connection>> Connection::Open(const std::string& connectionString) {
  SQLHANDLE h = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h))) {
    return Status::Error("cannot allocate an ODBC environment handle");
  }
  Handle env(SQL_HANDLE_ENV, h);
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, intAttr(SQL_OV_ODBC3), 0))) {
    return Status::Error(diagnostics(env, "cannot select ODBC version 3"));
  }
  h = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env.get(), &h))) {
    return Status::Error(diagnostics(env, "cannot allocate an ODBC connection handle"));
  }
  Handle dbc(SQL_HANDLE_DBC, h);
  return std::unique_ptr<Connection>(new Connection(connectionString, std::move(env), std::move(dbc)));
}

Status Connection::Connect(const Deadline& deadline) {
  const uint64_t secs = deadline.SecondsLeftForODBC();
  // Both bound the login: the first the whole login, the second each wait
  // for the server's answers on this connection.
  SQLSetConnectAttr(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT, intAttr(secs), SQL_IS_UINTEGER);
  SQLSetConnectAttr(dbc_.get(), SQL_ATTR_CONNECTION_TIMEOUT, intAttr(secs), SQL_IS_UINTEGER);
  std::u16string cs = toUTF16(connectionString_);
  SQLSMALLINT outLen = 0;
  // SQL_DRIVER_NOPROMPT makes the driver fail instead of asking the user for missing details.
  SQLRETURN rc = SQLDriverConnectW(dbc_.get(), nullptr, wide(cs), static_cast<SQLSMALLINT>(cs.size()), nullptr, 0,
                                   &outLen, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) return Status::Error(Redact(diagnostics(dbc_, "connecting failed")));
  // Set only on success, so after a failed login the next Query tries again and the destructor
  // does not disconnect.
  connected_ = true;
  return Status::OK();
}

// Logs in if needed, executes, and steps to the first result that has columns. `deadline` covers
// login and execution, each with the time then left, while `rowsDeadline` goes to the cursor for
// Next(). Parameter 1 is the SQL text, 2 the declarations, and the caller's values start at 3.
Result<std::unique_ptr<Cursor>> Connection::Query(const std::string& sql, const std::vector<SqlParam>& params,
                                                  const Deadline& deadline, std::optional<Deadline> rowsDeadline) {
  if (!connected_) {
    Status s = Connect(deadline);
    if (!s.ok()) return s;
  }
  // SecondsLeftForODBC gives at least 1, so without this test a budget used up by the login would
  // still grant the query a second.
  if (deadline.Passed()) {
    return Status::Error(fmt::format("deadline of {} ms passed before the query was sent", deadline.Budget().count()));
  }
  SQLHANDLE h = SQL_NULL_HANDLE;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_.get(), &h))) {
    return Status::Error(Redact(diagnostics(dbc_, "cannot allocate an ODBC statement handle")));
  }
  Handle stmt(SQL_HANDLE_STMT, h);
  // The cursor owns the statement from here on, so the error returns below also close and free it.
  std::unique_ptr<Cursor> cursor(new Cursor(this, std::move(stmt), rowsDeadline));
  SQLHSTMT st = cursor->stmt_.get();
  // The driver cancels the request at the server when this passes.
  SQLSetStmtAttr(st, SQL_ATTR_QUERY_TIMEOUT, intAttr(deadline.SecondsLeftForODBC()), SQL_IS_UINTEGER);

  // Bound values must outlive SQLExecDirect.
  std::vector<std::u16string> texts;
  // Room for all texts is reserved at once, because growing the vector would move the strings and
  // leave the driver with stale pointers to those already bound.
  texts.reserve(params.size() + 2);
  texts.push_back(toUTF16(sql));
  texts.push_back(toUTF16(declareParams(params)));
  std::vector<SQLLEN> lengths(params.size() + 2);

  // The column size counts characters and the buffer length bytes: "Staff Gate" gives 10 and 20.
  // An empty text is declared with size 1, since a size of 0 can be refused. The driver reads the
  // length entry at execution, so it lives in `lengths` and not in this lambda.
  auto bindText = [&](SQLUSMALLINT n, std::u16string& text, bool alwaysLong) {
    const bool isLong = alwaysLong || text.size() > kMaxSizedNVarChar;
    lengths[n - 1] = static_cast<SQLLEN>(text.size() * sizeof(char16_t));
    return SQLBindParameter(st, n, SQL_PARAM_INPUT, SQL_C_WCHAR, isLong ? SQL_WLONGVARCHAR : SQL_WVARCHAR,
                            std::max<size_t>(text.size(), 1), 0, wide(text), lengths[n - 1], &lengths[n - 1]);
  };
  SQLRETURN rc = bindText(1, texts[0], true);
  if (SQL_SUCCEEDED(rc)) rc = bindText(2, texts[1], false);
  for (size_t i = 0; i < params.size() && SQL_SUCCEEDED(rc); ++i) {
    texts.push_back(params[i].text);
    rc = bindText(static_cast<SQLUSMALLINT>(i + 3), texts.back(), false);
  }
  if (!SQL_SUCCEEDED(rc)) return cursor->Error("binding the query parameters failed");

  std::u16string call = toUTF16(executeSqlCall(params.size()));
  rc = SQLExecDirectW(st, wide(call), static_cast<SQLINTEGER>(call.size()));
  // SQL_NO_DATA is no failure here: a statement that changed no rows can come before the one that
  // returns them, and the loop below moves on.
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA) {
    return cursor->Error("the query failed");
  }
  // Step over anything before the rows (row counts, messages).
  SQLSMALLINT ncols = 0;
  if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(SQLNumResultCols(st, &ncols))) return cursor->Error("no result columns");
  while (ncols == 0) {
    rc = SQLMoreResults(st);
    if (rc == SQL_NO_DATA) return Status::Error("the query returned no result set");
    if (!SQL_SUCCEEDED(rc)) return cursor->Error("the query failed");
    if (!SQL_SUCCEEDED(SQLNumResultCols(st, &ncols))) return cursor->Error("no result columns");
  }
  // Unbinds the parameters because `texts` and `lengths` end with this function, while the
  // statement lives on in the cursor.
  SQLFreeStmt(st, SQL_RESET_PARAMS);
  return cursor;
}

// ---- Cursor ----

Cursor::~Cursor() {
  // Ends the result set, dropping rows not yet read, before the handle is freed.
  if (stmt_.get() != SQL_NULL_HANDLE) SQLFreeStmt(stmt_.get(), SQL_CLOSE);
}

Status Cursor::Error(const std::string& fallback) const {
  return Status::Error(conn_->Redact(diagnostics(stmt_, fallback)));
}

// Asks the driver once and keeps the list in columns_, which DateTime() also uses. A failure
// partway stores nothing, so the next call starts again.
Result<std::vector<Column>> Cursor::Columns() {
  if (columns_) return *columns_;
  SQLHSTMT st = stmt_.get();
  SQLSMALLINT n = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(st, &n))) return Error("cannot count the result columns");
  std::vector<Column> cols;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(n); ++i) {
    Column c;
    std::u16string name(256, u'\0');
    SQLSMALLINT nameLen = 0, nullable = SQL_NULLABLE_UNKNOWN;
    auto describe = [&] {
      return SQLDescribeColW(st, i, wide(name), static_cast<SQLSMALLINT>(name.size()), &nameLen, &c.sqlType,
                             &c.size, &c.scale, &nullable);
    };
    SQLRETURN rc = describe();
    // A name that did not fit is described again with room for its full length and the NUL.
    if (SQL_SUCCEEDED(rc) && nameLen >= static_cast<SQLSMALLINT>(name.size())) {
      name.assign(static_cast<size_t>(nameLen) + 1, u'\0');
      rc = describe();
    }
    if (!SQL_SUCCEEDED(rc)) return Error("cannot describe a result column");
    name.resize(std::min<size_t>(static_cast<size_t>(nameLen), name.size()));
    c.name = fromUTF16(name);
    // An unknown answer counts as nullable; only a definite NOT NULL clears the flag.
    c.nullable = nullable != SQL_NO_NULLS;
    std::u16string typeName(128, u'\0');
    SQLSMALLINT typeLen = 0;
    // The type name is optional: if the driver gives none, it stays empty and the column is still
    // listed. This call counts bytes where SQLDescribeColW counts characters, hence the
    // conversions by sizeof(char16_t).
    if (SQL_SUCCEEDED(SQLColAttributeW(st, i, SQL_DESC_TYPE_NAME, wide(typeName),
                                       static_cast<SQLSMALLINT>(typeName.size() * sizeof(char16_t)), &typeLen,
                                       nullptr))) {
      typeName.resize(std::min<size_t>(static_cast<size_t>(typeLen) / sizeof(char16_t), typeName.size()));
      c.typeName = fromUTF16(typeName);
    }
    cols.push_back(std::move(c));
  }
  columns_ = cols;
  return cols;
}

// The callback returns nothing, so it cannot end the loop, and what it did for earlier rows stands
// when a later fetch fails.
Status Cursor::ForEachRow(const std::function<void()>& row) {
  for (;;) {
    Result<bool> more = Next();
    if (!more.ok()) return more.status();
    if (!more.value()) return Status::OK();
    row();
  }
}

// Gives true on a row, false at the end, or an error. Both the end and an error set done_, so
// later calls return false without touching the driver.
Result<bool> Cursor::Next() {
  if (done_) return false;
  SQLHSTMT st = stmt_.get();
  // Checked between rows only; a fetch that is already waiting is not cut short by this test.
  if (rowsDeadline_ && rowsDeadline_->Passed()) {
    done_ = true;
    SQLCancel(st);
    return Status::Error(
        fmt::format("deadline of {} ms passed while reading rows; the request was cancelled",
                    rowsDeadline_->Budget().count()));
  }
  SQLRETURN rc = SQLFetch(st);
  if (rc == SQL_NO_DATA) {
    done_ = true;
    // A server error after the last row shows up on the way to the next result.
    rc = SQLMoreResults(st);
    if (rc == SQL_ERROR) return Error("reading the rows failed");
    return false;
  }
  if (!SQL_SUCCEEDED(rc)) {
    done_ = true;
    return Error("reading the rows failed");
  }
  return true;
}

// Returns false for SQL NULL, in which case `out` holds no value to use.
Result<bool> Cursor::Fixed(SQLUSMALLINT col, SQLSMALLINT cType, void* out, SQLLEN size) {
  SQLLEN ind = 0;
  SQLRETURN rc = SQLGetData(stmt_.get(), col, cType, out, size, &ind);
  if (!SQL_SUCCEEDED(rc)) return Error(fmt::format("cannot read column {}", col));
  return ind != SQL_NULL_DATA;
}

// Repeated SQLGetData calls on one column continue where the last one stopped. NULL gives an empty
// optional, an empty value an empty string. The pieces are joined as bytes and converted once at
// the end, so a surrogate pair split between two pieces still decodes correctly.
Result<std::optional<std::string>> Cursor::Chunked(SQLUSMALLINT col, SQLSMALLINT cType) {
  // Long values come in pieces; each wide piece ends with a 2-byte NUL.
  alignas(8) char buf[8192];
  // A full wide piece carries 8192 - 2 = 8190 bytes of text, a binary one all 8192.
  const size_t room = cType == SQL_C_WCHAR ? sizeof(buf) - sizeof(char16_t) : sizeof(buf);
  std::string bytes;
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(stmt_.get(), col, cType, buf, sizeof(buf), &ind);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return Error(fmt::format("cannot read column {}", col));
    if (ind == SQL_NULL_DATA) return std::optional<std::string>();
    // `ind` is the length that was left before this call. For 10000 bytes of text the first call
    // reports 10000 and yields 8190, the second reports 1810 and ends the loop.
    // SQL_SUCCESS_WITH_INFO alone does not prove a cut, as it can carry other warnings.
    const bool more = rc == SQL_SUCCESS_WITH_INFO && (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > room);
    bytes.append(buf, more ? room : static_cast<size_t>(ind));
    if (!more) break;
  }
  if (cType != SQL_C_WCHAR) return std::optional<std::string>(std::move(bytes));
  std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  return std::optional<std::string>(fromUTF16(text));
}

Result<std::optional<std::string>> Cursor::Text(SQLUSMALLINT col) { return Chunked(col, SQL_C_WCHAR); }

Result<std::optional<std::string>> Cursor::Bytes(SQLUSMALLINT col) { return Chunked(col, SQL_C_BINARY); }

Result<std::optional<LocalDateTime>> Cursor::DateTime(SQLUSMALLINT col) {
  if (!columns_) {
    auto described = Columns();  // once; kept in columns_
    if (!described.ok()) return described.status();
  }
  // Columns count from 1, the vector from 0. A number out of range gives type 0 and falls through
  // to SQLGetData, which then has to refuse it.
  const SQLSMALLINT type = col >= 1 && col <= columns_->size() ? (*columns_)[col - 1].sqlType : 0;
  if (type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_WCHAR || type == SQL_WVARCHAR) {
    // Sent as text to an older client (TDS 7.1/7.2): the wall clock it spells.
    auto text = Text(col);
    if (!text.ok()) return text.status();
    if (!text.value()) return std::optional<LocalDateTime>();
    auto t = parseDateTimeText(*text.value());
    if (!t) return Status::Error(fmt::format("column {}: '{}' is not a date and time", col, *text.value()));
    return std::optional<LocalDateTime>(*t);
  }
  SQL_TIMESTAMP_STRUCT ts{};
  auto r = Fixed(col, SQL_C_TYPE_TIMESTAMP, &ts, sizeof(ts));
  if (!r.ok()) return r.status();
  if (!r.value()) return std::optional<LocalDateTime>();
  return std::optional<LocalDateTime>(wallClockOf(ts));
}

LocalDateTime wallClockOf(const SQL_TIMESTAMP_STRUCT& ts) {
  LocalDateTime t;
  t.Valid = true;
  t.Year = ts.year;
  t.Month = ts.month;
  t.Day = ts.day;
  t.Hour = ts.hour;
  t.Minute = ts.minute;
  t.Second = ts.second;
  // ODBC gives the fraction in nanoseconds already, so half a second arrives as 500000000 and
  // needs no scaling.
  t.Nanos = static_cast<int32_t>(ts.fraction);
  return t;
}

}  // namespace marvok::odbc
