// The display text of a carrier column value: how each SQL Server column
// type is read through ODBC and written into the report.
#pragma once

#include "db/odbc_headers.h"

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlserver_types.h"

namespace marvok {

// How the values of a column are read and shown, by the column's SQL type.
enum class ValueKind {
  Text,            // character types and xml; anything unknown as the driver's text
  Integer,         // tinyint .. bigint: decimal
  Bit,             // "true" / "false"
  Double,          // float and nullable real: plain decimal, shortest round trip
  Single,          // real NOT NULL: shortest single-precision text
  Decimal,         // decimal, numeric, money: digits with the column's scale
  Bytes,           // binary types: the bytes as they are
  Guid,            // uniqueidentifier: 8-4-4-4-12 upper-case hex
  DateTime,        // date, datetime, datetime2, smalldatetime: stored wall clock + "Z"
  Time,            // time: on 1900-01-01, + "Z"
  DateTimeOffset,  // the stored clock time at its offset + "Z"
};

// `typeName` is the server's type name when the driver gives it (money and
// smallmoney always have four decimals, whatever scale a driver reports).
ValueKind valueKindFor(SQLSMALLINT sqlType, bool nullable);
int decimalScaleFor(SQLSMALLINT scale, std::string_view typeName);

// Plain decimal notation, no exponent, fewest digits that read back as `v`.
std::string formatPlainDouble(double v);
// The shortest text that reads back as `v` in single precision.
std::string formatSingle(float v);
// A driver's decimal text ("12.5", ".50", "-.5") with exactly `scale` decimals.
std::string formatDecimal(std::string_view driverText, int scale);
std::string formatGuid(const SQLGUID& g);
// YYYY-MM-DDTHH:MM:SSZ of a stored wall clock.
std::string formatStoredDateTime(int year, int month, int day, int hour, int minute, int second);
std::string formatStoredTime(const SQL_TIME_STRUCT& t);
// The driver's text of a datetimeoffset ("2025-03-04 23:30:00.0000000 -05:00")
// as its stored clock time; nullopt when the text has another form.
std::optional<std::string> formatStoredDateTimeOffset(std::string_view driverText);

}  // namespace marvok
