/*
 * Converts values between SQL Server's types and reports failures with SQL Server's error numbers.
 * Dates are worked on as days since 0001-01-01 plus 100 ns ticks since midnight, and stored as
 * fixed-width text. castTo is the centre: for a date target it reads the text through
 * dateTimeFrom, rounds the ticks to the target's precision, carries any overflow into the days,
 * checks the range and formats the result. A value with an offset is held in UTC beside its offset
 * in minutes, so code that needs the wall clock has to add the offset back.
 */
#include "value.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tdsserver {

namespace {

constexpr int64_t kTicksPerSecond = 10000000;

// Reads exactly n digits, with no sign or spaces, and writes *out only on success. The length test
// comes first, so callers can probe past the end of the text.
bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// m must be 1 to 12, as it indexes the table; validDate tests the month before it calls this.
int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

bool validDate(int y, int m, int d) { return y >= 1 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m); }

// "HH:MM[:SS[.fffffff]]" at pos; advances pos.
bool parseClock(std::string_view s, size_t* pos, int64_t* ticks) {
  // Nothing is written to *pos or *ticks unless the whole clock is good, so a failed attempt
  // leaves the caller's position as it was.
  int h, mi, sec = 0;
  size_t p = *pos;
  // Two digits are tried first; "9:30" fails that because of the colon and is then read with a
  // one-digit hour.
  if (!digits(s, p, 2, &h)) {
    if (!digits(s, p, 1, &h)) return false;
    p += 1;
  } else {
    p += 2;
  }
  if (p >= s.size() || s[p] != ':' || !digits(s, p + 1, 2, &mi)) return false;
  p += 3;
  int64_t frac = 0;
  if (p < s.size() && s[p] == ':') {
    if (!digits(s, p + 1, 2, &sec)) return false;
    p += 3;
    if (p < s.size() && s[p] == '.') {
      ++p;
      int n = 0;
      while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        // Digits after the seventh are consumed but cut off, not rounded: .12345678 gives 1234567
        // ticks.
        if (n < 7) frac = frac * 10 + (s[p] - '0');
        ++n, ++p;
      }
      if (n == 0) return false;
      // Scales a short fraction up to ticks: .5 is read as 5 and becomes 5000000.
      for (int i = n; i < 7; ++i) frac *= 10;
    }
  }
  if (h > 23 || mi > 59 || sec > 59) return false;
  *ticks = ((h * 60LL + mi) * 60 + sec) * kTicksPerSecond + frac;
  *pos = p;
  return true;
}

// Brings ticks back into one day by moving whole days into *days. One hour before midnight of day
// 10 (-1 h) becomes 23:00 on day 9.
void normalize(int64_t* days, int64_t* ticks) {
  while (*ticks < 0) *ticks += kTicksPerDay, --*days;
  while (*ticks >= kTicksPerDay) *ticks -= kTicksPerDay, ++*days;
}

// Day 3652058, the last day any date type here can hold.
const int64_t kMaxDays = daysFromCivil(9999, 12, 31);

std::string hex(std::string_view bytes) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) out += kHex[c >> 4], out += kHex[c & 15];
  return out;
}

// Shortest text that reads back as the same double, without exponent when small.
std::string formatReal(double d) {
  char buf[64];
  // Adds significant digits until the text reads back as the same double: 2.5 fails with one digit
  // and stops at two. Seventeen digits are enough for any finite double, which bounds the loop.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

bool parseNumber(const std::string& s, double* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  // The whole text must be consumed, so "12abc" fails, and isfinite refuses "inf", "nan" and
  // numbers too large for a double.
  return end && *end == 0 && std::isfinite(*out);
}

// Takes an optional sign and digits only, so "1.5" and a lone "+" fail.
bool parseInteger(const std::string& s, int64_t* out) {
  if (s.empty()) return false;
  size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
  if (i == s.size()) return false;
  for (size_t j = i; j < s.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(s[j]))) return false;
  // strtoll sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure.
  errno = 0;
  *out = std::strtoll(s.c_str(), nullptr, 10);
  return errno == 0;
}

// Every failed conversion is built here and every good one in ok, so a Converted with an error
// carries only a default value.
Converted fail(int number, std::string message) {
  Converted c;
  c.error = SqlError{number, std::move(message)};
  return c;
}

Converted ok(Value v) {
  Converted c;
  c.value = std::move(v);
  return c;
}

// Text for a value converted to a character type.
std::string toText(const Value& v) {
  switch (v.type) {
    case Value::Type::Int: return std::to_string(v.i);
    case Value::Type::Real: return formatReal(v.d);
    case Value::Type::Blob: return v.s;
    case Value::Type::Text: {
      // The stored form holds UTC, so it is turned into local time with its offset before anyone
      // sees it. The shape test doesn't look at all the digits; text that then fails to parse is
      // returned as it is.
      if (storedShape(v.s) == Shape::DateTimeOffset) {
        auto p = parseDateTime(v.s);
        if (p) return displayDateTimeOffset(*p);
      }
      return v.s;
    }
    case Value::Type::Null: break;
  }
  return "";
}

int64_t roundTicks(int64_t ticks, int scale) {
  int64_t unit = 1;
  for (int i = scale; i < 7; ++i) unit *= 10;
  return (ticks + unit / 2) / unit * unit;
}

// datetime keeps 1/300 s; its exact value as 100 ns ticks.
int64_t roundToDateTime(int64_t ticks) {
  // Goes to the nearest 1/300 s and back: .005 s is 50000 ticks, which gives 2 units and then
  // 66667 ticks, shown as .0066667.
  int64_t units = (ticks * 300 + kTicksPerSecond / 2) / kTicksPerSecond;
  return (units * kTicksPerSecond + 150) / 300;
}

// Reads the text of a date/time cast into *out. The returned Converted serves only to carry an
// error; its value is an empty placeholder, and *out is written only on success.
Converted dateTimeFrom(const Value& v, std::string_view sourceName, const SqlType& t, DateFormat format,
                       DateTimeParts* out) {
  if (v.type != Value::Type::Text)
    return fail(529, "Explicit conversion from data type " + std::string(v.type == Value::Type::Int ? "int" : sourceName) +
                         " to a date/time type is not allowed.");
  // The session's DATEFORMAT matters for these two types only; the other types, and these under
  // Mdy, go to parseDateTime, which reads year-month-day.
  if ((t.kind == Kind::DateTime || t.kind == Kind::SmallDateTime) && format != DateFormat::Mdy) {
    DateTimeRead r = readAsDateTime(v.s, format, sourceName);
    if (r.error) {
      Converted c;
      c.error = r.error;
      // readAsDateTime always names datetime as the target, so the message is rebuilt with the
      // real one, which may be smalldatetime.
      if (r.error->number == 242)
        c.error->message = "The conversion of a " + std::string(sourceName) + " data type to a " + typeName(t) +
                           " data type resulted in an out-of-range value.";
      return c;
    }
    *out = *r.parts;
    return ok(Value());
  }
  auto p = parseDateTime(v.s);
  if (!p) return fail(241, "Conversion failed when converting date and/or time from character string.");
  *out = *p;
  return ok(Value());
}

}  // namespace

// Counts the year from March, so that the leap day comes last and month lengths follow one
// formula, in eras of 400 years or 146097 days. 0001-01-01 becomes 1 January of shifted year 0,
// day 306 of it; the two constants at the end subtract 306 and give 0. The date must be valid, as
// nothing is checked here.
int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 719162;  // 0 = 0001-01-01
}

// The inverse of daysFromCivil, with the same March-based year. Day 0 gives z = 306, year 0 and mp
// = 10, which is January, and the last line moves January and February into the next year:
// 0001-01-01.
void civilFromDays(int64_t days, int* y, int* m, int* d) {
  int64_t z = days - 719162 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

// Zero padding keeps the width at 10 for years 1 to 9999, so that plain text comparison follows
// date order.
std::string formatDate(int64_t days) {
  int y, m, d;
  civilFromDays(days, &y, &m, &d);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Expects ticks within one day, 0 up to but not including 24 hours, and gives exactly 16
// characters.
std::string formatTime(int64_t ticks) {
  int64_t secs = ticks / kTicksPerSecond;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%07d", static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60), static_cast<int>(ticks % kTicksPerSecond));
  return buf;
}

std::string formatDateTime(int64_t days, int64_t ticks) { return formatDate(days) + " " + formatTime(ticks); }

// UTC comes first, so two values for the same instant share their first 27 characters whatever
// their offsets.
std::string formatDateTimeOffset(int64_t utcDays, int64_t utcTicks, int offsetMinutes) {
  char buf[32];
  // The sign is written separately, because -30 / 60 is 0 and would lose it; -30 minutes prints as
  // -00:30.
  int a = std::abs(offsetMinutes);
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
  return formatDateTime(utcDays, utcTicks) + "Z" + buf;
}

std::string displayDateTimeOffset(const DateTimeParts& utc) {
  // Adding the offset can cross midnight: 23:30 UTC with +01:00 shows as 00:30 on the next day.
  int64_t days = utc.days, ticks = utc.ticks + utc.offsetMinutes * 60LL * kTicksPerSecond;
  normalize(&days, &ticks);
  char buf[32];
  int a = std::abs(utc.offsetMinutes);
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", utc.offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
  // A space stands where the stored form has "Z". That marks the time as local for parseDateTime,
  // and storedShape doesn't take it for a stored value.
  return formatDateTime(days, ticks) + " " + buf;
}

// Goes by length and separators, not by whether the fields are digits in range. The length is
// settled first, so the fixed positions are always inside the text.
Shape storedShape(std::string_view s) {
  auto dateAt = [&](size_t p) { return s[p + 4] == '-' && s[p + 7] == '-'; };
  auto timeAt = [&](size_t p) { return s[p + 2] == ':' && s[p + 5] == ':' && s[p + 8] == '.'; };
  switch (s.size()) {
    case 10: return dateAt(0) && std::isdigit(static_cast<unsigned char>(s[0])) ? Shape::Date : Shape::None;
    case 16: return timeAt(0) ? Shape::Time : Shape::None;
    case 27: return dateAt(0) && s[10] == ' ' && timeAt(11) ? Shape::DateTime : Shape::None;
    case 34: return dateAt(0) && s[10] == ' ' && timeAt(11) && s[27] == 'Z' && s[31] == ':' ? Shape::DateTimeOffset : Shape::None;
    default: return Shape::None;
  }
}

// Gives all stored shapes one 27-byte layout, so that values of different types compare byte by
// byte in time order. A date counts as midnight, a time as 1900-01-01, and a datetimeoffset gives
// its UTC part. The buffer gets no terminating zero and is untouched when the result is false.
bool instantKey(std::string_view s, char out[27]) {
  switch (storedShape(s)) {
    case Shape::Date:
      std::memcpy(out, s.data(), 10);
      std::memcpy(out + 10, " 00:00:00.0000000", 17);
      return true;
    case Shape::Time:
      std::memcpy(out, "1900-01-01 ", 11);
      std::memcpy(out + 11, s.data(), 16);
      return true;
    case Shape::DateTime:
    case Shape::DateTimeOffset:
      std::memcpy(out, s.data(), 27);
      return true;
    case Shape::None: break;
  }
  return false;
}

// Accepts yyyy-mm-dd or yyyymmdd, each with an optional clock, or a clock alone, followed by an
// optional "Z" or offset. With an offset the result is in UTC, otherwise it is the time as
// written. The days can then lie just outside years 1 to 9999, so callers check the range.
std::optional<DateTimeParts> parseDateTime(std::string_view text) {
  std::string s = trimmed(text);
  DateTimeParts p;
  size_t pos = 0;
  int y, m, d;
  if (s.size() >= 10 && digits(s, 0, 4, &y) && s[4] == '-' && digits(s, 5, 2, &m) && s[7] == '-' && digits(s, 8, 2, &d)) {
    pos = 10;
  } else if (s.size() >= 8 && digits(s, 0, 4, &y) && digits(s, 4, 2, &m) && digits(s, 6, 2, &d) &&
             (s.size() == 8 || s[8] == ' ' || s[8] == 'T')) {
    pos = 8;
  } else {
    // A clock alone gets the base date 1900-01-01, and hasDate is not set.
    y = 1900, m = 1, d = 1;
    if (!parseClock(s, &pos, &p.ticks)) return std::nullopt;
    p.hasTime = true;
  }
  if (!p.hasTime) {
    if (!validDate(y, m, d)) return std::nullopt;
    p.hasDate = true;
    if (pos < s.size() && (s[pos] == 'T' || s[pos] == ' ')) {
      size_t q = pos + 1;
      while (q < s.size() && s[q] == ' ') ++q;
      // When no digit follows the separator, pos stays on it: spaces before an offset are skipped
      // further down, while a dangling "T" fails the check at the end.
      if (q < s.size() && std::isdigit(static_cast<unsigned char>(s[q]))) {
        if (!parseClock(s, &q, &p.ticks)) return std::nullopt;
        p.hasTime = true;
        pos = q;
      }
    }
  }
  p.days = daysFromCivil(y, m, d);
  bool storedUtc = false;
  while (pos < s.size() && s[pos] == ' ') ++pos;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
    p.hasOffset = true;
    // Text after the "Z" means the clock is already UTC and the offset is only recorded.
    // "10:00:00.0000000Z+01:00" is 10:00 UTC, but "10:00:00 +01:00" is 09:00 UTC.
    storedUtc = pos < s.size();  // "Z+01:00": our stored datetimeoffset form
  }
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2, &om))
      return std::nullopt;
    // The limit is 14:00 either way, or 840 minutes, so +14:01 fails although both of its parts
    // are in range.
    if (oh > 14 || om > 59 || oh * 60 + om > 840) return std::nullopt;
    p.offsetMinutes = (s[pos] == '-' ? -1 : 1) * (oh * 60 + om);
    p.hasOffset = true;
    pos += 6;
    if (!storedUtc) {
      p.ticks -= p.offsetMinutes * 60LL * kTicksPerSecond;
      normalize(&p.days, &p.ticks);
    }
  }
  // Leftover text such as "PM" makes the whole value unreadable instead of being ignored.
  if (pos != s.size()) return std::nullopt;
  return p;
}

// Reads text for datetime and smalldatetime, where DATEFORMAT applies, and sets either parts or
// error. A well-formed separated date with an impossible day or month is error 242; text that
// can't be read is 241.
DateTimeRead readAsDateTime(std::string_view text, DateFormat format, std::string_view sourceName) {
  DateTimeRead out;
  std::string s = trimmed(text);
  int y, m, d;
  // Only the separated numeric form depends on the format; the ISO 8601 form
  // with T does not.
  const bool separated = s.size() >= 10 && digits(s, 0, 4, &y) && s[4] == '-' && digits(s, 5, 2, &m) &&
                         s[7] == '-' && digits(s, 8, 2, &d) && (s.size() == 10 || s[10] != 'T');
  if (separated && format == DateFormat::Dmy) {
    // Under Dmy the second field is the day and the third the month, hence d in the month's place.
    if (!validDate(y, d, m)) {
      out.error = SqlError{242, "The conversion of a " + std::string(sourceName) +
                                    " data type to a datetime data type resulted in an out-of-range value."};
      return out;
    }
    // Swaps the two fields so that parseDateTime can read them: "2024-13-02 10:00" becomes
    // "2024-02-13 10:00".
    s = s.substr(0, 5) + s.substr(8, 2) + "-" + s.substr(5, 2) + s.substr(10);
  } else if (separated && !validDate(y, m, d)) {
    out.error = SqlError{242, "The conversion of a " + std::string(sourceName) +
                                  " data type to a datetime data type resulted in an out-of-range value."};
    return out;
  }
  out.parts = parseDateTime(s);
  if (!out.parts) out.error = SqlError{241, "Conversion failed when converting date and/or time from character string."};
  return out;
}

std::string displayValue(const Value& v) {
  switch (v.type) {
    case Value::Type::Null: return "NULL";
    case Value::Type::Int: return std::to_string(v.i);
    case Value::Type::Real: return formatReal(v.d);
    case Value::Type::Blob: return "0x" + hex(v.s);
    case Value::Type::Text: return "'" + toText(v) + "'";
  }
  return "";
}

// Converts one value to type t. NULL stays NULL for every type; sourceName is used only in error
// messages, and format only for the date types.
Converted castTo(const Value& v, const SqlType& t, std::string_view sourceName, DateFormat format) {
  if (v.isNull()) return ok(Value());
  const std::string typeText = typeName(t);
  switch (t.kind) {
    case Kind::Bit: case Kind::TinyInt: case Kind::SmallInt: case Kind::Int: case Kind::BigInt: {
      int64_t n = 0;
      if (v.type == Value::Type::Int) {
        n = v.i;
      } else if (v.type == Value::Type::Real) {
        // Tested before truncation, which would turn 0.5 into 0 instead of 1.
        if (t.kind == Kind::Bit) return ok(Value::ofInt(v.d != 0));
        n = static_cast<int64_t>(std::trunc(v.d));
      } else if (v.type == Value::Type::Text) {
        std::string s = trimmed(v.s);
        if (t.kind == Kind::Bit && (s == "true" || s == "TRUE" || s == "True")) return ok(Value::ofInt(1));
        if (t.kind == Kind::Bit && (s == "false" || s == "FALSE" || s == "False")) return ok(Value::ofInt(0));
        if (!parseInteger(s, &n))
          return fail(245, "Conversion failed when converting the " + std::string(sourceName) + " value '" + v.s +
                               "' to data type " + typeText + ".");
      } else {
        return fail(529, "Explicit conversion from data type varbinary to " + typeText + " is not allowed.");
      }
      // Bit leaves before the range check: 5 becomes 1 rather than an overflow.
      if (t.kind == Kind::Bit) return ok(Value::ofInt(n != 0));
      int64_t lo = t.kind == Kind::TinyInt ? 0 : t.kind == Kind::SmallInt ? -32768 : t.kind == Kind::Int ? INT32_MIN : INT64_MIN;
      int64_t hi = t.kind == Kind::TinyInt ? 255 : t.kind == Kind::SmallInt ? 32767 : t.kind == Kind::Int ? INT32_MAX : INT64_MAX;
      if (n < lo || n > hi) return fail(8115, "Arithmetic overflow error converting expression to data type " + typeText + ".");
      return ok(Value::ofInt(n));
    }
    case Kind::Real: case Kind::Float: case Kind::Decimal: case Kind::Numeric: case Kind::Money: case Kind::SmallMoney: {
      double x = 0;
      if (v.type == Value::Type::Int) {
        x = static_cast<double>(v.i);
      } else if (v.type == Value::Type::Real) {
        x = v.d;
      } else if (v.type == Value::Type::Text) {
        std::string s = trimmed(v.s);
        if (!s.empty() && s[0] == '$') s = s.substr(1);
        if (!parseNumber(s, &x))
          return fail(8114, "Error converting data type " + std::string(sourceName) + " to " +
                                (t.kind == Kind::Float || t.kind == Kind::Real ? "float" : "numeric") + ".");
      } else {
        return fail(529, "Explicit conversion from data type varbinary to " + typeText + " is not allowed.");
      }
      if (t.kind == Kind::Real) return ok(Value::ofReal(static_cast<float>(x)));
      if (t.kind == Kind::Float) return ok(Value::ofReal(x));
      double f = std::pow(10.0, t.scale);
      double r = std::round(x * f) / f;
      // The range is tested after rounding: for decimal(5,2) the limit is 1000, and 999.996 rounds
      // to 1000.00 and overflows.
      double limit = std::pow(10.0, t.precision - t.scale);
      if (t.kind == Kind::Money) limit = 922337203685477.5807;
      if (t.kind == Kind::SmallMoney) limit = 214748.3647;
      // The decimal limit is the first value that doesn't fit, while the money limits are the
      // largest values that do, so only money may equal its limit.
      if (std::fabs(r) >= limit && !(t.kind == Kind::Money || t.kind == Kind::SmallMoney ? std::fabs(r) <= limit : false))
        return fail(8115, "Arithmetic overflow error converting " + std::string(sourceName) + " to data type " +
                              (t.kind == Kind::Money || t.kind == Kind::SmallMoney ? typeText : std::string("numeric")) + ".");
      // 9e15 lies below 2^53, up to which a double holds every whole number exactly, so the
      // integer is exact.
      if (t.scale == 0 && std::fabs(r) < 9e15) return ok(Value::ofInt(static_cast<int64_t>(r)));
      return ok(Value::ofReal(r));
    }
    case Kind::Char: case Kind::VarChar: case Kind::Text: case Kind::NChar: case Kind::NVarChar: case Kind::NText:
    case Kind::Xml: {
      std::string s = toText(v);
      if (t.length != kMaxLength && t.length > 0) {
        // Counted in characters (code points) for the n-types, bytes otherwise.
        size_t count = 0, i = 0;
        for (; i < s.size(); ++i) {
          // Only a byte that is not 10xxxxxx starts a new UTF-8 character, so the cut never falls
          // inside one: "aéb" at length 2 keeps the three bytes of "aé".
          if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (count == static_cast<size_t>(t.length)) break;
            ++count;
          }
        }
        s.resize(i);
        // Pads by characters rather than bytes, and only for the fixed-length types: 'ab' as
        // char(5) gets three spaces.
        if (t.kind == Kind::Char || t.kind == Kind::NChar) s.append(t.length - count, ' ');
      }
      return ok(Value::ofText(std::move(s)));
    }
    case Kind::Binary: case Kind::VarBinary: case Kind::Image: {
      std::string b;
      if (v.type == Value::Type::Int) {
        int bytes = 8;
        // Writes the highest byte first. A number that fits int then keeps only its last four
        // bytes, so 1 gives 00000001.
        for (int i = bytes - 1; i >= 0; --i) b += static_cast<char>((v.i >> (i * 8)) & 0xFF);
        if (v.i >= INT32_MIN && v.i <= INT32_MAX) b = b.substr(4);
      } else {
        b = v.type == Value::Type::Real ? formatReal(v.d) : v.s;
      }
      if (t.length != kMaxLength && t.length > 0) {
        if (b.size() > static_cast<size_t>(t.length)) b.resize(t.length);
        if (t.kind == Kind::Binary) b.append(t.length - b.size(), '\0');
      }
      return ok(Value::ofBlob(std::move(b)));
    }
    case Kind::UniqueIdentifier: {
      if (v.type == Value::Type::Blob && v.s.size() == 16) {
        const auto* b = reinterpret_cast<const unsigned char*>(v.s.data());
        std::string order;
        // The first three groups are stored with their lowest byte first, so they are read
        // backwards, and -1 marks a dash. Bytes 00, 01, 02 and so on give
        // 03020100-0504-0706-0809-0A0B0C0D0E0F.
        for (int i : {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15}) {
          if (i < 0) order += '-';
          else order += hex(std::string_view(reinterpret_cast<const char*>(b + i), 1));
        }
        return ok(Value::ofText(order));
      }
      std::string s = trimmed(toText(v));
      if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
      bool good = s.size() == 36;
      for (size_t i = 0; good && i < s.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) good = s[i] == '-';
        else good = std::isxdigit(static_cast<unsigned char>(s[i]));
      }
      if (!good) return fail(8169, "Conversion failed when converting from a character string to uniqueidentifier.");
      // Upper case gives the same id one stored text, the same as the binary branch produces
      // through hex.
      for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return ok(Value::ofText(s));
    }
    case Kind::Date: case Kind::Time: case Kind::DateTime: case Kind::DateTime2: case Kind::SmallDateTime:
    case Kind::DateTimeOffset: {
      DateTimeParts p;
      Converted c = dateTimeFrom(v, sourceName, t, format, &p);
      if (c.error) return c;
      // Every target but datetimeoffset takes the local wall clock.
      int64_t days = p.days, ticks = p.ticks;
      // The parsed time is in UTC here. "2024-05-01 00:30 +01:00" is held as 23:30 on 30 April,
      // and without this step a cast to date would give the wrong day.
      if (p.hasOffset && t.kind != Kind::DateTimeOffset) {
        ticks += p.offsetMinutes * 60LL * kTicksPerSecond;
        normalize(&days, &ticks);
      }
      switch (t.kind) {
        case Kind::Date:
          if (!p.hasDate) days = daysFromCivil(1900, 1, 1);
          return ok(Value::ofText(formatDate(days)));
        case Kind::Time:
          // A time has no day to carry into, so 23:59:59.9999999 as time(0) wraps round to
          // 00:00:00.
          return ok(Value::ofText(formatTime(roundTicks(ticks, t.scale) % kTicksPerDay)));
        case Kind::DateTime2:
          ticks = roundTicks(ticks, t.scale);
          break;
        case Kind::DateTime:
          ticks = roundToDateTime(ticks);
          break;
        case Kind::SmallDateTime:
          // Rounds to whole minutes, with 30 seconds going up: 12:34:30 becomes 12:35.
          ticks = (ticks + 30 * kTicksPerSecond) / (60 * kTicksPerSecond) * (60 * kTicksPerSecond);
          break;
        case Kind::DateTimeOffset: {
          ticks = roundTicks(ticks, t.scale);
          normalize(&days, &ticks);
          // Checks the UTC day, which rounding or the offset may have pushed out of range:
          // 0001-01-01 00:00 +01:00 falls on day -1.
          if (days < 0 || days > kMaxDays)
            return fail(242, "The conversion of a " + std::string(sourceName) + " data type to a datetimeoffset data type resulted in an out-of-range value.");
          return ok(Value::ofText(formatDateTimeOffset(days, ticks, p.hasOffset ? p.offsetMinutes : 0)));
        }
        default: break;
      }
      // Rounding may have reached midnight, so the carry has to come before the range check:
      // 9999-12-31 23:59:59.9999999 as datetime2(0) lands one day past kMaxDays and fails.
      normalize(&days, &ticks);
      int64_t lo = 0, hi = kMaxDays;
      if (t.kind == Kind::DateTime) lo = daysFromCivil(1753, 1, 1);
      if (t.kind == Kind::SmallDateTime) lo = daysFromCivil(1900, 1, 1), hi = daysFromCivil(2079, 6, 6);
      if (days < lo || days > hi)
        return fail(242, "The conversion of a " + std::string(sourceName) + " data type to a " + typeName(t) +
                             " data type resulted in an out-of-range value.");
      return ok(Value::ofText(formatDateTime(days, ticks)));
    }
  }
  // Every case above returns, so only a kind without a case gets here, and its value passes
  // unchanged.
  return ok(v);
}

}  // namespace tdsserver
