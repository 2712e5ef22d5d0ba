/*
 * Runs SQL over ODBC and hands results back as text. A connection owns the environment and
 * connection handles; a statement made from it first queues its parameters as plain values, and
 * nothing reaches the driver until execDirect or executeSql binds the queue in order and runs the
 * text. After that, columns and fetchAll read the current result. Parameter and column values
 * cross the driver as UTF-16 and are UTF-8 on the caller's side.
 */
#include "odbc_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "db/utf16.h"

namespace tdsserver::odbc {

namespace {

// The driver's wide characters are UTF-16 code units; the program's own
// conversions serve here too.
std::vector<SQLWCHAR> wide(const std::string& utf8) {
  const std::u16string units = marvok::toUTF16(utf8);
  std::vector<SQLWCHAR> out(units.begin(), units.end());
  // The terminator counts in the vector's size, so bindPending takes one off when it works out the
  // length.
  out.push_back(0);
  return out;
}

std::string narrow(const std::vector<SQLWCHAR>& w) {
  return marvok::fromUTF16(std::u16string(w.begin(), w.end()));
}

}  // namespace

std::string connectionString(int port, const std::string& user, const std::string& password) {
  return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(port) + ";Database=aeosdb;UID=" + user +
         ";PWD=" + password + ";TDS_Version=7.4";
}

std::string diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  std::string out;
  // Diagnostic records are numbered from 1, and the loop ends at the first number the driver has
  // no record for. A handle without records gives an empty string.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0}, msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len))) break;
    out += std::string(reinterpret_cast<char*>(state)) + "/" + std::to_string(native) + ": " +
           reinterpret_cast<char*>(msg) + "\n";
  }
  return out;
}

Connection::Connection() {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
  // The ODBC version has to be set before a connection handle can be allocated from the
  // environment.
  SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
}

Connection::~Connection() {
  // ODBC wants this order: disconnect, free the connection, then free the environment it came
  // from.
  if (connected_) SQLDisconnect(dbc_);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

std::string Connection::connect(const std::string& connStr) {
  SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connStr.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                  SQL_DRIVER_NOPROMPT);
  if (SQL_SUCCEEDED(rc)) {
    connected_ = true;
    return "";
  }
  std::string d = diagnostics(SQL_HANDLE_DBC, dbc_);
  // An empty string means success to the caller, so a failure without any diagnostic record needs
  // a text of its own.
  return d.empty() ? "connect failed" : d;
}

Statement::Statement(Connection& c) { SQLAllocHandle(SQL_HANDLE_STMT, c.handle(), &stmt_); }
Statement::~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }

void Statement::bindText(const std::string& utf8, SQLSMALLINT sqlType) {
  Pending p{};
  p.kind = 0;
  p.text = utf8;
  p.sqlType = sqlType;
  pending_.push_back(p);
}

void Statement::bindOffset(const TimestampOffset& v) {
  char buf[64];
  // The offset in signed minutes. The minutes take the sign of the hours whatever their own sign:
  // -5 with 30 or -30 gives -330, printed as -05:30.
  int tz = v.timezone_hour * 60 + (v.timezone_hour < 0 ? -std::abs(v.timezone_minute) : std::abs(v.timezone_minute));
  // Dividing nanoseconds by 100 leaves the seven digits of datetimeoffset(7): 123456700 becomes
  // 1234567.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%07u%c%02d:%02d", v.year, v.month, v.day, v.hour,
                v.minute, v.second, v.fraction / 100, tz < 0 ? '-' : '+', std::abs(tz) / 60, std::abs(tz) % 60);
  bindText(buf);
}

void Statement::bindNull() {
  Pending p{};
  p.kind = 2;
  pending_.push_back(p);
}

void Statement::bindPending(const Pending& p) {
  if (p.kind == 0) {
    // The driver keeps the addresses of the buffer and the length and reads them when the
    // statement runs. A deque leaves its existing elements in place on push_back, so binding a
    // later parameter doesn't move the earlier ones.
    texts_.push_back(wide(p.text));
    auto& buf = texts_.back();
    SQLLEN bytes = static_cast<SQLLEN>((buf.size() - 1) * sizeof(SQLWCHAR));
    lengths_.push_back(bytes);
    // An empty string is declared one character wide but sent with a length of 0 bytes.
    SQLULEN chars = buf.size() > 1 ? buf.size() - 1 : 1;
    SQLBindParameter(stmt_, next_++, SQL_PARAM_INPUT, SQL_C_WCHAR, p.sqlType, chars, 0, buf.data(), bytes,
                     &lengths_.back());
  } else {
    lengths_.push_back(SQL_NULL_DATA);
    static SQLWCHAR empty[1] = {0};
    SQLBindParameter(stmt_, next_++, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1, 0, empty, 0, &lengths_.back());
  }
}

SQLRETURN Statement::execDirect(const std::string& sql) {
  for (const auto& p : pending_) bindPending(p);
  pending_.clear();
  return SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
}

SQLRETURN Statement::executeSql(const std::string& sql, const std::string& declarations) {
  // The queued values are set aside because the statement text and the declarations must take the
  // first parameter markers.
  std::vector<Pending> values = std::move(pending_);
  pending_.clear();
  Pending s{};
  s.kind = 0;
  s.text = sql;
  // nvarchar(n) ends at 4000 characters. The size here is in UTF-8 bytes, which is never below the
  // UTF-16 count, so non-ASCII text may switch to the long type earlier.
  s.sqlType = sql.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  bindPending(s);
  std::string call = "{CALL sp_executesql(?";
  if (!declarations.empty()) {
    Pending d{};
    d.kind = 0;
    d.text = declarations;
    d.sqlType = SQL_WVARCHAR;
    bindPending(d);
    call += ", ?";
  }
  for (const auto& v : values) {
    bindPending(v);
    call += ", ?";
  }
  call += ")}";
  return SQLExecDirect(stmt_, (SQLCHAR*)call.c_str(), SQL_NTS);
}

std::vector<ColumnInfo> Statement::columns() {
  SQLSMALLINT n = 0;
  SQLNumResultCols(stmt_, &n);
  std::vector<ColumnInfo> out;
  for (SQLUSMALLINT i = 1; i <= n; ++i) {
    ColumnInfo c;
    SQLCHAR name[256] = {0};
    SQLSMALLINT nameLen = 0;
    SQLDescribeCol(stmt_, i, name, sizeof name, &nameLen, &c.type, &c.size, &c.digits, &c.nullable);
    c.name = reinterpret_cast<char*>(name);
    out.push_back(c);
  }
  return out;
}

SQLRETURN Statement::fetchAll(std::vector<std::vector<std::string>>* rows) {
  SQLSMALLINT n = 0;
  SQLNumResultCols(stmt_, &n);
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt_);
    if (!SQL_SUCCEEDED(rc)) return rc;
    std::vector<std::string> row;
    for (SQLUSMALLINT i = 1; i <= n; ++i) {
      // Wide characters: the driver's client character set plays no part.
      std::vector<SQLWCHAR> value;
      SQLWCHAR buf[2048];
      SQLLEN len = 0;
      bool isNull = false;
      for (;;) {
        // Each call continues where the last one stopped. With 3000 characters left, the first
        // call reports 6000 bytes, more than the 4096 of the buffer, and yields 2047 units plus a
        // terminator; the second reports 1906 bytes, yields the other 953 and returns SQL_SUCCESS.
        SQLRETURN g = SQLGetData(stmt_, i, SQL_C_WCHAR, buf, sizeof buf, &len);
        if (g == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(g)) return g;
        if (len == SQL_NULL_DATA) {
          isNull = true;
          break;
        }
        size_t units = len == SQL_NO_TOTAL || len >= static_cast<SQLLEN>(sizeof buf) ? std::size(buf) - 1
                                                                                    : static_cast<size_t>(len) / sizeof(SQLWCHAR);
        value.insert(value.end(), buf, buf + units);
        if (g == SQL_SUCCESS) break;
      }
      row.push_back(isNull ? "NULL" : narrow(value));
    }
    rows->push_back(row);
  }
}

// The qualified name is needed: a plain diagnostics would find this member instead of the
// namespace function.
std::string Statement::diagnostics() const { return odbc::diagnostics(SQL_HANDLE_STMT, stmt_); }

}  // namespace tdsserver::odbc
