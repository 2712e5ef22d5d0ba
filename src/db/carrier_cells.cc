/*
 * Reads one column of the current row in the C type that suits its SQL type and turns it into
 * text. The kind found by valueKindFor() picks the branch; fixed() serves the values of a fixed
 * size and orEmpty() those that are text already. A failed read comes back as its status, while
 * NULL is a success with the empty text, so callers can't tell NULL from an empty string.
 */
#include "db/carrier_cells.h"

#include <fmt/format.h>

#include "db/display_text.h"

namespace marvok {

namespace {

// Reads a fixed-size C value and formats it, or "" for NULL.
template <typename T, typename F>
Result<std::string> fixed(odbc::Cursor& cursor, SQLUSMALLINT col, SQLSMALLINT cType, F format) {
  // v is formatted only if the cursor reports a value; for NULL the zeroed v is never shown as 0
  // or as a date.
  T v{};
  auto r = cursor.Fixed(col, cType, &v, sizeof(v));
  if (!r.ok()) return r.status();
  return r.value() ? format(v) : std::string();
}

Result<std::string> orEmpty(Result<std::optional<std::string>> r) {
  if (!r.ok()) return r.status();
  return r.value() ? std::move(*r.value()) : std::string();
}

}  // namespace

Result<std::string> readDisplayText(odbc::Cursor& cursor, SQLUSMALLINT col, const odbc::Column& column) {
  // Nullability counts besides the SQL type: a real column may be read in double or in single
  // precision depending on it.
  switch (valueKindFor(column.sqlType, column.nullable)) {
    case ValueKind::Text:
      return orEmpty(cursor.Text(col));
    case ValueKind::Bytes:
      return orEmpty(cursor.Bytes(col));
    case ValueKind::Integer:
      return fixed<SQLBIGINT>(cursor, col, SQL_C_SBIGINT, [](SQLBIGINT v) { return fmt::format("{}", v); });
    case ValueKind::Bit:
      return fixed<unsigned char>(cursor, col, SQL_C_BIT,
                                  [](unsigned char v) { return std::string(v ? "true" : "false"); });
    case ValueKind::Double:
      return fixed<double>(cursor, col, SQL_C_DOUBLE, formatPlainDouble);
    case ValueKind::Single:
      return fixed<float>(cursor, col, SQL_C_FLOAT, formatSingle);
    // Decimals travel as text, since a binary floating-point type can't hold each decimal fraction
    // exactly; the column's scale then settles the digits shown.
    case ValueKind::Decimal: {
      auto text = cursor.Text(col);
      if (!text.ok()) return text.status();
      if (!text.value()) return std::string();
      return formatDecimal(*text.value(), decimalScaleFor(column.scale, column.typeName));
    }
    case ValueKind::Guid:
      return fixed<SQLGUID>(cursor, col, SQL_C_GUID, formatGuid);
    case ValueKind::DateTime:
      return fixed<SQL_TIMESTAMP_STRUCT>(cursor, col, SQL_C_TYPE_TIMESTAMP, [](const SQL_TIMESTAMP_STRUCT& t) {
        return formatStoredDateTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
      });
    case ValueKind::Time:
      return fixed<SQL_TIME_STRUCT>(cursor, col, SQL_C_TYPE_TIME, formatStoredTime);
    case ValueKind::DateTimeOffset: {
      // Read as text: the driver-specific structure is not supported by
      // every driver, the text form is.
      auto text = cursor.Text(col);
      if (!text.ok()) return text.status();
      if (!text.value()) return std::string();
      auto shown = formatStoredDateTimeOffset(*text.value());
      // Text that can't be parsed fails the read and is not passed on raw; the message carries the
      // column number, counted from 1.
      if (!shown) return Status::Error(fmt::format("unexpected datetimeoffset text '{}' in column {}", *text.value(), col));
      return *shown;
    }
  }
  return orEmpty(cursor.Text(col));
}

}  // namespace marvok
