/*
 * Maps SQL type codes to value kinds and builds the report text for numbers, GUIDs and stored
 * clocks. The formatters keep no state and do no time-zone arithmetic: the closing Z is put behind
 * the clock as stored. Plain times and offset date-times both end in the same date-time formatter,
 * so all three share one layout.
 */
#include "db/display_text.h"

#include <fmt/format.h>

#include <charconv>

namespace marvok {

// Date and time types are listed under both their ODBC 2 and ODBC 3 codes, since a driver may
// report either.
ValueKind valueKindFor(SQLSMALLINT sqlType, bool nullable) {
  switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return ValueKind::Integer;
    case SQL_BIT:
      return ValueKind::Bit;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return ValueKind::Double;
    case SQL_REAL:
      // A nullable real travels as a nullable float on the wire and is read
      // in double precision; a NOT NULL one keeps its single precision.
      return nullable ? ValueKind::Double : ValueKind::Single;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return ValueKind::Decimal;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return ValueKind::Bytes;
    case SQL_GUID:
      return ValueKind::Guid;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return ValueKind::DateTime;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case sqlserver::kTime2:
      return ValueKind::Time;
    case sqlserver::kTimestampOffset:
      return ValueKind::DateTimeOffset;
    default:
      return ValueKind::Text;
  }
}

// The type name wins over the reported scale. A negative scale becomes 0, because formatDecimal
// turns the scale into an unsigned size.
int decimalScaleFor(SQLSMALLINT scale, std::string_view typeName) {
  if (typeName == "money" || typeName == "smallmoney") return 4;
  return scale < 0 ? 0 : scale;
}

std::string formatPlainDouble(double v) {
  // The largest double has 309 digits before the point and the smallest needs 324 after it, so 512
  // characters are enough.
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof(buf), v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// Must stay a float: widened to double, 1.1f would print as 1.100000023841858.
std::string formatSingle(float v) { return fmt::format("{}", v); }

std::string formatDecimal(std::string_view text, int scale) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // The sign is set aside so that a missing whole part can be filled in behind it: "-.5" at scale
  // 4 becomes "-", "0" and "5000", giving "-0.5000".
  std::string sign;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    if (text.front() == '-') sign = "-";
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  std::string whole(text.substr(0, dot));
  std::string frac(dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1));
  if (whole.empty()) whole = "0";
  // Pads a short fraction with zeros and cuts a long one without rounding.
  frac.resize(static_cast<size_t>(scale), '0');
  return scale > 0 ? sign + whole + "." + frac : sign + whole;
}

std::string formatGuid(const SQLGUID& g) {
  return fmt::format("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", g.Data1, g.Data2,
                     g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                     g.Data4[7]);
}

std::string formatStoredDateTime(int year, int month, int day, int hour, int minute, int second) {
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}Z", year, month, day, hour, minute, second);
}

// A time converted to a date-time gets SQL Server's base date.
std::string formatStoredTime(const SQL_TIME_STRUCT& t) {
  return formatStoredDateTime(1900, 1, 1, t.hour, t.minute, t.second);
}

std::optional<std::string> formatStoredDateTimeOffset(std::string_view text) {
  // YYYY-MM-DD hh:mm:ss, then fractions and the offset, which the display
  // leaves out.
  auto digits = [&](size_t at, size_t n, int* out) {
    if (at + n > text.size()) return false;
    auto r = std::from_chars(text.data() + at, text.data() + at + n, *out);
    // from_chars stops without an error at the first character that is no digit, so the end
    // pointer must show that the full width was used; "3:" would otherwise read as 3.
    return r.ec == std::errc() && r.ptr == text.data() + at + n;
  };
  int y, mo, d, h, mi, s;
  if (!digits(0, 4, &y) || text[4] != '-' || !digits(5, 2, &mo) || text[7] != '-' || !digits(8, 2, &d) ||
      text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || !digits(11, 2, &h) || text[13] != ':' ||
      !digits(14, 2, &mi) || text[16] != ':' || !digits(17, 2, &s)) {
    return std::nullopt;
  }
  return formatStoredDateTime(y, mo, d, h, mi, s);
}

}  // namespace marvok
