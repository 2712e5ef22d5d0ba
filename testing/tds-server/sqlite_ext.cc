/*
 * Installs on a SQLite connection a collation, a set of scalar functions and a table-valued split
 * function, so that SQL text can rely on SQL Server's rules. registerExtensions hands SQLite the
 * callbacks; SQLite then calls them while a statement runs. Arguments arrive as sqlite3_value,
 * casts turn them into Value through fromSqlite, and answers leave through resultValue or, as
 * numbered messages, resultError. Date-times travel as fixed-width text and are worked on as a day
 * number plus 100 ns ticks within the day. The session's date format and letter-case rule are read
 * through caller-owned pointers at call time, so those objects must stay alive as long as the
 * connection.
 */
#include "sqlite_ext.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "lexer.h"

namespace tdsserver {

// A quote inside the name is doubled, so it cannot end the identifier early. The name is otherwise
// taken byte for byte.
std::string quoteSqliteIdent(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

namespace {

// SQLite passes byte lengths and text that need not end in NUL, hence the string_views. The flag
// is read through the pointer at each comparison, so the value it holds then counts, not the one
// at registration.
int collate(void* caseSensitive, int la, const void* pa, int lb, const void* pb) {
  return compareMssql(std::string_view(static_cast<const char*>(pa), la), std::string_view(static_cast<const char*>(pb), lb),
                      *static_cast<const bool*>(caseSensitive));
}

// A client literal compared with a stored date-time takes the date-time type
// (it has the higher precedence), so it is read as one.
bool literalKey(std::string_view s, char out[27]) {
  // A cheap length test that spares ordinary short or long strings the parse; outside 5 to 40
  // bytes the string stays plain text.
  if (s.size() < 5 || s.size() > 40) return false;
  auto p = parseDateTime(s);
  if (!p) return false;
  std::string stored = p->hasOffset ? formatDateTimeOffset(p->days, p->ticks, p->offsetMinutes)
                                    : formatDateTime(p->days, p->ticks);
  // The key is exactly 27 bytes, the width of YYYY-MM-DD HH:MM:SS.fffffff, without a closing NUL.
  // An offset suffix that follows in the longer form is left out, so compare keys with memcmp and
  // not with string functions.
  std::memcpy(out, stored.data(), 27);
  return true;
}

int sign(int x) { return x < 0 ? -1 : x > 0 ? 1 : 0; }

// ---- functions ----

void resultValue(sqlite3_context* ctx, const Value& v) {
  switch (v.type) {
    case Value::Type::Null: sqlite3_result_null(ctx); break;
    case Value::Type::Int: sqlite3_result_int64(ctx, v.i); break;
    case Value::Type::Real: sqlite3_result_double(ctx, v.d); break;
    // SQLITE_TRANSIENT makes SQLite take its own copy. That is needed because callers pass values
    // that live on their stack and are gone once the function returns.
    case Value::Type::Text: sqlite3_result_text(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    case Value::Type::Blob: sqlite3_result_blob(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
  }
}

// The message travels as plain text with its number in front, since SQLite has no field for a
// foreign error number. SQLite copies the text, so the local string may end here.
void resultError(sqlite3_context* ctx, const SqlError& e) {
  std::string text = sqliteErrorText(e);
  sqlite3_result_error(ctx, text.c_str(), -1);
}

// Destructor for the parsed type that castFunc leaves with SQLite as auxiliary data.
void deleteType(void* p) { delete static_cast<SqlType*>(p); }

// Whether `s` is a valid date-time in the stored form of datetime and
// datetime2, "YYYY-MM-DD HH:MM:SS.fffffff" (no offset).
bool isStoredDateTime(const char* s, int n) {
  static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd.ddddddd";
  // sizeof counts the closing NUL of the pattern, so one is taken off to give 27 characters.
  if (!s || n != static_cast<int>(sizeof kShape) - 1) return false;
  for (int i = 0; i < n; ++i) {
    const bool digit = s[i] >= '0' && s[i] <= '9';
    // A 'd' in the pattern asks for a digit; any other pattern character must stand there itself.
    // After this loop num() can read its positions without checking them.
    if (kShape[i] == 'd' ? !digit : s[i] != kShape[i]) return false;
  }
  auto num = [&](int at, int len) {
    int v = 0;
    for (int i = at; i < at + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const int y = num(0, 4), m = num(5, 2), d = num(8, 2);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // February gets its 29th day here: for 2024-02-29 the limit is 28 + 1, for 2023-02-29 it is 28
  // and the text is turned down.
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
  // The seven fraction digits need no range test, as any digits are valid there.
  return num(11, 2) < 24 && num(14, 2) < 60 && num(17, 2) < 60;
}

// tds_cast(value, 'type name' [, style])
void castFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::optional<SqlType> local;
  auto* type = static_cast<SqlType*>(sqlite3_get_auxdata(ctx, 1));
  if (!type) {
    const char* name = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    local = parseSqlType(name ? name : "");
    if (!local) {
      resultError(ctx, {243, std::string("Type ") + (name ? name : "") + " is not a defined system type."});
      return;
    }
    // SQLite may drop the cached copy at once; the local one serves this call.
    sqlite3_set_auxdata(ctx, 1, new SqlType(*local), deleteType);
    type = &*local;
  }
  // The date of a stored event time, the commonest cast of the report's
  // statements (several per event row): its first ten characters, as the
  // general conversion below would give after parsing and formatting.
  if (type->kind == Kind::Date && sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // Texts that fail this test are not rejected: they go on to castTo, which decides between a
    // value and an error. The short way may therefore accept only what is certainly a valid stored
    // date-time.
    if (isStoredDateTime(text, sqlite3_value_bytes(argv[0]))) {
      sqlite3_result_text(ctx, text, 10, SQLITE_TRANSIENT);
      return;
    }
  }
  Converted c = castTo(fromSqlite(argv[0]), *type, "nvarchar");
  // The error must be looked at before the value, because a failed conversion has no usable
  // result.
  if (c.error) {
    resultError(ctx, *c.error);
    return;
  }
  resultValue(ctx, c.value);
}

// tds_cast_text('literal', 'type name'): CAST of a string written in the
// query, which a datetime target reads by the session's DATEFORMAT.
void castTextFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The pointer given at registration leads to the format of the session now running, so the same
  // call can give different results over time. This is why the function is not registered as
  // deterministic.
  const auto* format = static_cast<const DateFormat*>(sqlite3_user_data(ctx));
  const char* name = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  auto type = parseSqlType(name ? name : "");
  if (!type) return resultError(ctx, {243, std::string("Type ") + (name ? name : "") + " is not a defined system type."});
  // Unlike castFunc, this names varchar as the source type and passes the session's format on to
  // the conversion.
  Converted c = castTo(fromSqlite(argv[0]), *type, "varchar", *format);
  if (c.error) return resultError(ctx, *c.error);
  resultValue(ctx, c.value);
}

// tds_datetime_literal('yyyy-mm-dd...'): a string written in the query under a
// day-month DATEFORMAT, as a datetime reads it (year-day-month). Evaluated
// where the row reaches it, as SQL Server converts such a string for each
// row it meets a datetime in, so a query whose rows never reach it succeeds.
void dateTimeLiteralFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const char* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  // The order is fixed to day-month here and the session's format is not consulted. r.parts may be
  // read only after the error test below.
  DateTimeRead r = readAsDateTime(text ? text : "", DateFormat::Dmy);
  if (r.error) return resultError(ctx, *r.error);
  resultValue(ctx, Value::ofText(formatDateTime(r.parts->days, r.parts->ticks)));
}

void lenFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const char* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string_view v(s ? s : "");
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  int64_t n = 0;
  // Counts characters and not bytes: a UTF-8 continuation byte has the form 10xxxxxx and is
  // skipped. For "héllo" there are six bytes, one of them a continuation, so the result is 5.
  for (unsigned char c : v) n += (c & 0xC0) != 0x80;
  sqlite3_result_int64(ctx, n);
}

void ncharFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::optional<std::string> out = ncharText(sqlite3_value_int64(argv[0]));
  if (!out) return sqlite3_result_null(ctx);
  sqlite3_result_text(ctx, out->data(), static_cast<int>(out->size()), SQLITE_TRANSIENT);
}

// One function serves three SQL names; the word passed as user data selects UTC, local time, or
// UTC together with the machine's offset.
void nowFunc(sqlite3_context* ctx, int, sqlite3_value**) {
  const char* which = static_cast<const char*>(sqlite3_user_data(ctx));
  auto now = std::chrono::system_clock::now();
  // Microseconds times ten gives 100 ns ticks, the unit of the stored seven-digit fraction; its
  // last digit is thus 0.
  int64_t ns100 = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() * 10;
  // The clock counts from 1970, so the day number of 1970-01-01 is added to reach the numbering
  // that daysFromCivil uses.
  int64_t days = ns100 / kTicksPerDay + daysFromCivil(1970, 1, 1), ticks = ns100 % kTicksPerDay;
  time_t secs = std::chrono::system_clock::to_time_t(now);
  struct tm local;
  localtime_r(&secs, &local);
  int offset = static_cast<int>(local.tm_gmtoff / 60);
  std::string w = which;
  if (w == "offset") return resultValue(ctx, Value::ofText(formatDateTimeOffset(days, ticks, offset)));
  if (w == "local") {
    // 600000000 ticks make a minute. At 23:30 UTC with an offset of 60 the sum is 24:30, which the
    // next lines turn into 00:30 of the following day; one correction is enough because an offset
    // is shorter than a day.
    ticks += offset * 600000000LL;
    if (ticks >= kTicksPerDay) ticks -= kTicksPerDay, ++days;
    if (ticks < 0) ticks += kTicksPerDay, --days;
  }
  resultValue(ctx, Value::ofText(formatDateTime(days, ticks)));
}

// Date parts for DATEADD/DATEDIFF/DATEPART on stored date-time texts.
enum class Part { Year, Quarter, Month, DayOfYear, Day, Week, Hour, Minute, Second, Millisecond, Invalid };

// Names and abbreviations match in any letter case. Note that "m" is month, "n" minute and "y" day
// of year. An unknown name gives Invalid, which the three callers report as error 155.
Part partOf(std::string_view name) {
  std::string n = lowerAscii(name);
  if (n == "year" || n == "yy" || n == "yyyy") return Part::Year;
  if (n == "quarter" || n == "qq" || n == "q") return Part::Quarter;
  if (n == "month" || n == "mm" || n == "m") return Part::Month;
  if (n == "dayofyear" || n == "dy" || n == "y") return Part::DayOfYear;
  if (n == "day" || n == "dd" || n == "d") return Part::Day;
  if (n == "week" || n == "wk" || n == "ww") return Part::Week;
  if (n == "hour" || n == "hh") return Part::Hour;
  if (n == "minute" || n == "mi" || n == "n") return Part::Minute;
  if (n == "second" || n == "ss" || n == "s") return Part::Second;
  if (n == "millisecond" || n == "ms") return Part::Millisecond;
  return Part::Invalid;
}

// Local wall clock of a stored or literal date-time.
bool wallClock(sqlite3_value* v, DateTimeParts* out, Shape* shape) {
  const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
  if (!s) return false;
  auto p = parseDateTime(s);
  if (!p) return false;
  *shape = storedShape(s);
  *out = *p;
  if (p->hasOffset) {
    // Parsed parts with an offset hold the UTC instant, so the offset is added to reach the local
    // clock. For 23:00 on 4 March with +01:00 the sum is a full day, which becomes 00:00 on 5
    // March.
    out->ticks += p->offsetMinutes * 600000000LL;
    while (out->ticks >= kTicksPerDay) out->ticks -= kTicksPerDay, ++out->days;
    while (out->ticks < 0) out->ticks += kTicksPerDay, --out->days;
  }
  return true;
}

void datePartFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Part part = partOf(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
  DateTimeParts p;
  Shape shape;
  // This test comes before the one for the part name, so a NULL date gives NULL even when the name
  // is unknown.
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  if (part == Part::Invalid) return resultError(ctx, {155, "Invalid parameter 1 specified for datepart."});
  if (!wallClock(argv[1], &p, &shape))
    return resultError(ctx, {241, "Conversion failed when converting date and/or time from character string."});
  int y, m, d;
  civilFromDays(p.days, &y, &m, &d);
  int64_t secs = p.ticks / 10000000;
  int64_t r = 0;
  switch (part) {
    case Part::Year: r = y; break;
    case Part::Quarter: r = (m - 1) / 3 + 1; break;
    case Part::Month: r = m; break;
    // One is added so that 1 January is day 1.
    case Part::DayOfYear: r = p.days - daysFromCivil(y, 1, 1) + 1; break;
    case Part::Day: r = d; break;
    // The remainder is the place of 1 January within its week, counted from 0, and pads the first
    // week. If that place is 1, the day at index 5 gives (5 + 1) / 7 + 1 = 1 and the day at index
    // 6 gives 7 / 7 + 1 = 2. Week 1 is thus the one that holds 1 January, however short.
    case Part::Week: r = (p.days - daysFromCivil(y, 1, 1) + ((daysFromCivil(y, 1, 1) + 1) % 7)) / 7 + 1; break;
    case Part::Hour: r = secs / 3600; break;
    case Part::Minute: r = secs / 60 % 60; break;
    case Part::Second: r = secs % 60; break;
    case Part::Millisecond: r = p.ticks / 10000 % 1000; break;
    case Part::Invalid: break;
  }
  sqlite3_result_int64(ctx, r);
}

void dateAddFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Part part = partOf(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  if (part == Part::Invalid) return resultError(ctx, {155, "Invalid parameter 1 specified for dateadd."});
  int64_t n = sqlite3_value_int64(argv[1]);
  const char* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
  auto p = parseDateTime(s ? s : "");
  if (!p) return resultError(ctx, {241, "Conversion failed when converting date and/or time from character string."});
  // The input's shape is kept so that the result is written in the same form: a date stays a date
  // and a time stays a time.
  Shape shape = storedShape(s);
  int64_t unit = 0;
  switch (part) {
    case Part::Year: case Part::Quarter: case Part::Month: {
      // Calendar arithmetic on the local date, then back.
      int64_t off = p->hasOffset ? p->offsetMinutes * 600000000LL : 0;
      int64_t days = p->days, ticks = p->ticks + off;
      while (ticks >= kTicksPerDay) ticks -= kTicksPerDay, ++days;
      while (ticks < 0) ticks += kTicksPerDay, --days;
      int y, m, d;
      civilFromDays(days, &y, &m, &d);
      int64_t months = (part == Part::Year ? 12 : part == Part::Quarter ? 3 : 1) * n;
      // Months are counted from year 0 so that a carry into the year falls out of the division.
      // 2024-01-31 plus one month gives 2024 * 12 + 0 + 1 = 24289, that is year 2024 and month
      // index 1, February.
      int64_t total = y * 12LL + (m - 1) + months;
      y = static_cast<int>(total / 12);
      m = static_cast<int>(total % 12) + 1;
      static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      int dim = kDays[m - 1] + (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0));
      // A day the target month lacks becomes its last day: 31 January plus one month ends on 29
      // February in 2024.
      if (d > dim) d = dim;
      p->days = daysFromCivil(y, m, d);
      // Going back to UTC can leave the ticks below zero or beyond a day; the loops after the
      // switch put that right.
      p->ticks = ticks - off;
      break;
    }
    case Part::Week: unit = 7 * kTicksPerDay; break;
    case Part::Day: case Part::DayOfYear: unit = kTicksPerDay; break;
    case Part::Hour: unit = 36000000000LL; break;
    case Part::Minute: unit = 600000000LL; break;
    case Part::Second: unit = 10000000LL; break;
    case Part::Millisecond: unit = 10000LL; break;
    case Part::Invalid: break;
  }
  // For years, quarters and months unit is still 0, so nothing is added a second time. The other
  // parts have a fixed length in ticks.
  p->ticks += unit * n;
  while (p->ticks >= kTicksPerDay) p->ticks -= kTicksPerDay, ++p->days;
  while (p->ticks < 0) p->ticks += kTicksPerDay, --p->days;
  std::string out;
  if (shape == Shape::DateTimeOffset || (shape == Shape::None && p->hasOffset))
    out = formatDateTimeOffset(p->days, p->ticks, p->offsetMinutes);
  else if (shape == Shape::Date)
    out = formatDate(p->days);
  else if (shape == Shape::Time)
    out = formatTime(p->ticks);
  else
    out = formatDateTime(p->days, p->ticks);
  resultValue(ctx, Value::ofText(out));
}

// The result is the second date minus the first, counted in crossed boundaries and not in full
// units. From 2023-12-31 to 2024-01-01 it is one day, but also one month, one quarter and one
// year.
void dateDiffFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Part part = partOf(reinterpret_cast<const char*>(sqlite3_value_text(argv[0])));
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  if (part == Part::Invalid) return resultError(ctx, {155, "Invalid parameter 1 specified for datediff."});
  DateTimeParts a, b;
  Shape sa, sb;
  if (!wallClock(argv[1], &a, &sa) || !wallClock(argv[2], &b, &sb))
    return resultError(ctx, {241, "Conversion failed when converting date and/or time from character string."});
  int ya, ma, da, yb, mb, db;
  civilFromDays(a.days, &ya, &ma, &da);
  civilFromDays(b.days, &yb, &mb, &db);
  int64_t r = 0;
  // Boundaries crossed, as SQL Server counts them.
  auto floorDiv = [](int64_t x, int64_t unit) { return x >= 0 ? x / unit : -((-x + unit - 1) / unit); };
  // Day and tick are joined into one number so that hours and smaller units can be counted across
  // midnight.
  int64_t ta = a.days * kTicksPerDay + a.ticks, tb = b.days * kTicksPerDay + b.ticks;
  switch (part) {
    case Part::Year: r = yb - ya; break;
    case Part::Quarter: r = (yb * 4 + (mb - 1) / 3) - (ya * 4 + (ma - 1) / 3); break;
    case Part::Month: r = (yb * 12 + mb) - (ya * 12 + ma); break;
    case Part::Day: case Part::DayOfYear: r = b.days - a.days; break;
    // Adding 1 before dividing by 7 sets where a week begins, with the same shift as the week
    // number in datePartFunc. Keep both in step.
    case Part::Week: r = floorDiv(b.days + 1, 7) - floorDiv(a.days + 1, 7); break;
    // Both ends are rounded down before subtracting, so 08:59 to 09:01 counts one hour although
    // two minutes passed.
    case Part::Hour: r = floorDiv(tb, 36000000000LL) - floorDiv(ta, 36000000000LL); break;
    case Part::Minute: r = floorDiv(tb, 600000000LL) - floorDiv(ta, 600000000LL); break;
    case Part::Second: r = floorDiv(tb, 10000000LL) - floorDiv(ta, 10000000LL); break;
    case Part::Millisecond: r = floorDiv(tb, 10000LL) - floorDiv(ta, 10000LL); break;
    case Part::Invalid: break;
  }
  sqlite3_result_int64(ctx, r);
}

// LEFT(s, n) / RIGHT(s, n) in characters.
void sideFunc(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A non-null user pointer means LEFT; the text behind it is not read.
  bool left = sqlite3_user_data(ctx) != nullptr;
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  const char* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  std::string s = p ? p : "";
  int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) return resultError(ctx, {536, std::string("Invalid length parameter passed to the ") + (left ? "left" : "right") + " function."});
  // Byte offsets at which characters start, so that a cut cannot split a UTF-8 sequence. For
  // "héllo" they are 0, 1, 3, 4, 5: LEFT with 2 keeps the bytes before offset 3, RIGHT with 2
  // those from offset 4.
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  size_t count = starts.size();
  std::string out;
  if (static_cast<size_t>(n) >= count) out = s;
  else if (left) out = s.substr(0, starts[n]);
  else out = s.substr(starts[count - n]);
  resultValue(ctx, Value::ofText(out));
}

// ---- STRING_SPLIT ----

struct SplitTable {
  // The base must stay the first member, since SQLite hands back a pointer to it and
  // splitDisconnect frees that pointer as the whole block.
  sqlite3_vtab base;
};

// One scan's state: splitFilter fills all parts at once and row then walks through them. The base
// must come first, because the callbacks cast SQLite's cursor pointer to this type.
struct SplitCursor {
  sqlite3_vtab_cursor base;
  std::vector<std::string> parts;
  std::string input, separator;
  size_t row = 0;
};

int splitConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
  // The arguments of string_split(a, b) reach SQLite as equality constraints on the hidden
  // columns. splitBestIndex and splitColumn rely on this order: value is 0, input 1, separator 2.
  int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(value TEXT COLLATE MSSQL, input HIDDEN, separator HIDDEN)");
  if (rc != SQLITE_OK) return rc;
  auto* t = static_cast<SplitTable*>(sqlite3_malloc(sizeof(SplitTable)));
  if (!t) return SQLITE_NOMEM;
  // Zeroing also clears zErrMsg, which splitFilter frees before it sets a new message.
  std::memset(t, 0, sizeof *t);
  *out = &t->base;
  return SQLITE_OK;
}

int splitDisconnect(sqlite3_vtab* v) {
  sqlite3_free(v);
  return SQLITE_OK;
}

int splitBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
  int inputAt = -1, sepAt = -1;
  for (int i = 0; i < info->nConstraint; ++i) {
    const auto& c = info->aConstraint[i];
    if (c.op != SQLITE_INDEX_CONSTRAINT_EQ) continue;
    if (c.iColumn == 1) {
      // The argument comes from a table that this plan has not read yet. SQLITE_CONSTRAINT rules
      // the plan out, and the planner tries another join order.
      if (!c.usable) return SQLITE_CONSTRAINT;
      inputAt = i;
    }
    if (c.iColumn == 2) {
      if (!c.usable) return SQLITE_CONSTRAINT;
      sepAt = i;
    }
  }
  // Without both arguments there is nothing to split, so such a plan is refused as well.
  if (inputAt < 0 || sepAt < 0) return SQLITE_CONSTRAINT;
  // argvIndex counts from 1, so input becomes argv[0] and separator argv[1] in splitFilter. omit
  // spares SQLite from testing the equality again on the rows returned.
  info->aConstraintUsage[inputAt].argvIndex = 1;
  info->aConstraintUsage[inputAt].omit = 1;
  info->aConstraintUsage[sepAt].argvIndex = 2;
  info->aConstraintUsage[sepAt].omit = 1;
  info->estimatedCost = 10;
  info->estimatedRows = 10;
  return SQLITE_OK;
}

int splitOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  // The cursor has C++ members, so it is made with new and ended with delete in splitClose, not
  // with SQLite's allocator.
  auto* c = new SplitCursor();
  *out = &c->base;
  return SQLITE_OK;
}

int splitClose(sqlite3_vtab_cursor* c) {
  delete reinterpret_cast<SplitCursor*>(c);
  return SQLITE_OK;
}

// SQLite may call this again on the same cursor, for instance for each row of an outer table, so
// the old parts and position are cleared first.
int splitFilter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
  auto* c = reinterpret_cast<SplitCursor*>(base);
  c->parts.clear();
  c->row = 0;
  if (argc < 2) return SQLITE_ERROR;
  const char* sep = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  std::string separator = sep ? sep : "";
  size_t chars = 0;
  for (unsigned char ch : separator) chars += (ch & 0xC0) != 0x80;
  // The separator must be one character, which may take several bytes. A NULL separator counts no
  // characters and fails too, even when the input is NULL.
  if (chars != 1) {
    sqlite3_free(base->pVtab->zErrMsg);
    // SQLite frees this message itself, so it must come from sqlite3_mprintf. The "MSG 214:"
    // prefix has the form that sqliteErrorText writes.
    base->pVtab->zErrMsg = sqlite3_mprintf(
        "MSG 214: Procedure expects parameter 'separator' of type 'nchar(1)/nvarchar(1)'.");
    return SQLITE_ERROR;
  }
  c->separator = separator;
  // A NULL input leaves parts empty, so splitEof is true at once and no row comes out.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return SQLITE_OK;
  const char* in = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  c->input = in ? in : "";
  size_t start = 0;
  for (;;) {
    // Neighbouring separators give empty parts: "10,,14" yields "10", "" and "14". The rest after
    // the last separator is a part as well, so an empty input gives one empty row.
    size_t at = c->input.find(separator, start);
    if (at == std::string::npos) {
      c->parts.push_back(c->input.substr(start));
      break;
    }
    c->parts.push_back(c->input.substr(start, at - start));
    start = at + separator.size();
  }
  return SQLITE_OK;
}

int splitNext(sqlite3_vtab_cursor* base) {
  reinterpret_cast<SplitCursor*>(base)->row++;
  return SQLITE_OK;
}

int splitEof(sqlite3_vtab_cursor* base) {
  auto* c = reinterpret_cast<SplitCursor*>(base);
  return c->row >= c->parts.size();
}

int splitColumn(sqlite3_vtab_cursor* base, sqlite3_context* ctx, int col) {
  auto* c = reinterpret_cast<SplitCursor*>(base);
  const std::string& s = col == 0 ? c->parts[c->row] : col == 1 ? c->input : c->separator;
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  return SQLITE_OK;
}

int splitRowid(sqlite3_vtab_cursor* base, sqlite3_int64* rowid) {
  *rowid = static_cast<sqlite3_int64>(reinterpret_cast<SplitCursor*>(base)->row) + 1;
  return SQLITE_OK;
}

sqlite3_module makeSplitModule() {
  sqlite3_module m;
  // Callbacks not set below stay null; without xUpdate SQLite treats the table as read-only.
  std::memset(&m, 0, sizeof m);
  m.iVersion = 0;
  m.xCreate = nullptr;  // eponymous only
  m.xConnect = splitConnect;
  m.xBestIndex = splitBestIndex;
  m.xDisconnect = splitDisconnect;
  m.xOpen = splitOpen;
  m.xClose = splitClose;
  m.xFilter = splitFilter;
  m.xNext = splitNext;
  m.xEof = splitEof;
  m.xColumn = splitColumn;
  m.xRowid = splitRowid;
  return m;
}

// SQLite keeps the address of the module, not a copy, so it needs static lifetime.
const sqlite3_module kSplitModule = makeSplitModule();

}  // namespace

int compareMssql(std::string_view a, std::string_view b, bool caseSensitive) {
  char ka[27], kb[27];
  bool da = instantKey(a, ka), db = instantKey(b, kb);
  // A plain string is tried as a date only when the other side is already a stored date-time. Two
  // plain strings are compared as text even if both look like dates, and so is a pair whose
  // literal does not parse.
  if (da && !db) db = literalKey(b, kb);
  if (db && !da) da = literalKey(a, ka);
  if (da && db) return sign(std::memcmp(ka, kb, 27));
  while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
  while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t ca = nextCodePoint(a, &i), cb = nextCodePoint(b, &j);
    if (!caseSensitive) ca = foldCase(ca), cb = foldCase(cb);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  // Here one text is a prefix of the other or both are equal; the shorter one sorts first.
  return i == a.size() && j == b.size() ? 0 : i == a.size() ? -1 : 1;
}

uint32_t foldCase(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE) return c == 0xD7 ? c : c + 32;  // Latin-1: À..Þ but ×
  if (c == 0x178) return 0xFF;                    // Ÿ
  // Latin Extended-A: upper and lower case in pairs, the upper one first,
  // but for the runs where the lower one comes first.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c == 0x130 ? 'i' : c | 1;
  // In these runs the upper-case letter has the odd number: Ł, 0x141, becomes 0x142.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c % 2 ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c == 0x386) return 0x3AC;                               // Greek with tonos
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

uint32_t nextCodePoint(std::string_view s, size_t* at) {
  const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
  const uint32_t b0 = byte(*at);
  // The high bits of the first byte give the length of the sequence. A byte that cannot start one
  // counts as length 1.
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 1;
  if (*at + len > s.size()) len = 1;
  // The mask drops the length bits. For é, bytes C3 A9, the first leaves 3, and 3 * 64 + 0x29
  // gives 0xE9.
  uint32_t c = len == 1 ? b0 : b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(*at + k) & 0xC0) != 0x80) {  // not UTF-8: the byte on its own
      len = 1;
      c = b0;
      break;
    }
    c = (c << 6) | (byte(*at + k) & 0x3F);
  }
  *at += len;
  return c;
}

Value fromSqlite(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return Value::ofInt(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return Value::ofReal(sqlite3_value_double(v));
    case SQLITE_TEXT: {
      const char* s = reinterpret_cast<const char*>(sqlite3_value_text(v));
      // The length comes from SQLite, so a NUL inside the text does not cut it short.
      return Value::ofText(std::string(s, sqlite3_value_bytes(v)));
    }
    case SQLITE_BLOB: {
      const char* s = static_cast<const char*>(sqlite3_value_blob(v));
      // SQLite returns a null pointer for an empty blob, which std::string must not be given.
      return Value::ofBlob(std::string(s ? s : "", sqlite3_value_bytes(v)));
    }
    default: return Value();
  }
}

Value columnValue(sqlite3_stmt* stmt, int col) { return fromSqlite(sqlite3_column_value(stmt, col)); }

int bindValue(sqlite3_stmt* stmt, int i, const Value& v) {
  switch (v.type) {
    case Value::Type::Null: return sqlite3_bind_null(stmt, i);
    case Value::Type::Int: return sqlite3_bind_int64(stmt, i, v.i);
    case Value::Type::Real: return sqlite3_bind_double(stmt, i, v.d);
    case Value::Type::Text: return sqlite3_bind_text(stmt, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
    case Value::Type::Blob: return sqlite3_bind_blob(stmt, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
  }
  return SQLITE_MISUSE;
}

std::string sqliteErrorText(const SqlError& e) { return "MSG " + std::to_string(e.number) + ": " + e.message; }

std::optional<std::string> ncharText(int64_t n) {
  // Surrogates are half of a pair, so alone they have no UTF-8 form.
  if (n < 0 || n > 0xFFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
  std::string out;
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else if (n < 0x800) {
    out += static_cast<char>(0xC0 | (n >> 6));
    out += static_cast<char>(0x80 | (n & 0x3F));
  } else {
    // For 0x20AC, the euro sign, the three bytes are E2 82 AC.
    out += static_cast<char>(0xE0 | (n >> 12));
    out += static_cast<char>(0x80 | ((n >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (n & 0x3F));
  }
  return out;
}

int registerExtensions(sqlite3* db, const DateFormat* sessionDateFormat, const bool* caseSensitive) {
  int rc = sqlite3_create_collation(db, "MSSQL", SQLITE_UTF8, const_cast<bool*>(caseSensitive), collate);
  // SQLite may evaluate a deterministic function with constant arguments once and reuse the
  // result. Functions that depend on the clock, the session or on being reached by a row are
  // registered without this flag.
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  auto fn = [&](const char* name, int n, void* data, void (*f)(sqlite3_context*, int, sqlite3_value**), int flags) {
    // After the first failure the remaining registrations are skipped, so the caller gets the
    // first error code.
    if (rc == SQLITE_OK) rc = sqlite3_create_function(db, name, n, flags, data, f, nullptr, nullptr);
  };
  fn("tds_cast", 2, nullptr, castFunc, det);
  fn("tds_cast", 3, nullptr, castFunc, det);
  fn("tds_cast_text", 2, const_cast<DateFormat*>(sessionDateFormat), castTextFunc, SQLITE_UTF8);
  fn("tds_datetime_literal", 1, nullptr, dateTimeLiteralFunc, SQLITE_UTF8);
  fn("tds_len", 1, nullptr, lenFunc, det);
  fn("tds_nchar", 1, nullptr, ncharFunc, det);
  // These words are passed by address and read when the function runs, so they must be static.
  static char kLocal[] = "local", kUtc[] = "utc", kOffset[] = "offset";
  fn("tds_now_local", 0, kLocal, nowFunc, SQLITE_UTF8);
  fn("tds_now_utc", 0, kUtc, nowFunc, SQLITE_UTF8);
  fn("tds_now_offset", 0, kOffset, nowFunc, SQLITE_UTF8);
  fn("tds_datepart", 2, nullptr, datePartFunc, det);
  fn("tds_dateadd", 3, nullptr, dateAddFunc, det);
  fn("tds_datediff", 3, nullptr, dateDiffFunc, det);
  static char kLeft[] = "left";
  fn("tds_left", 2, kLeft, sideFunc, det);
  fn("tds_right", 2, nullptr, sideFunc, det);
  if (rc == SQLITE_OK) rc = sqlite3_create_module(db, "string_split", &kSplitModule, nullptr);
  return rc;
}

}  // namespace tdsserver
