// Values as the test server keeps them in SQLite, and SQL Server's conversions
// between types (CAST/CONVERT, parameters, data-file literals).
//
// Date-time values are stored as fixed-width text so that plain comparisons
// of the same type already order correctly and the MSSQL collation can
// compare mixed types by SQL Server's rules:
//   date            "YYYY-MM-DD"
//   time            "HH:MM:SS.fffffff"
//   datetime, datetime2, smalldatetime
//                   "YYYY-MM-DD HH:MM:SS.fffffff"   (wall clock; a datetime
//                   keeps its exact 1/300 s value, e.g. .003 is .0033333)
//   datetimeoffset  "YYYY-MM-DD HH:MM:SS.fffffffZ+HH:MM"  (the instant in UTC,
//                   then the offset; "Z+" never occurs in a client's literal)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql_type.h"

namespace tdsserver {

struct Value {
  enum class Type { Null, Int, Real, Text, Blob };
  Type type = Type::Null;
  int64_t i = 0;
  double d = 0;
  std::string s;  // Text (UTF-8) or Blob bytes

  static Value null() { return Value(); }
  static Value ofInt(int64_t v) { Value x; x.type = Type::Int; x.i = v; return x; }
  static Value ofReal(double v) { Value x; x.type = Type::Real; x.d = v; return x; }
  static Value ofText(std::string v) { Value x; x.type = Type::Text; x.s = std::move(v); return x; }
  static Value ofBlob(std::string v) { Value x; x.type = Type::Blob; x.s = std::move(v); return x; }
  bool isNull() const { return type == Type::Null; }
};

// A conversion failure as SQL Server reports it.
struct SqlError {
  int number = 0;
  std::string message;
};

struct Converted {
  Value value;
  std::optional<SqlError> error;
};

// The session's DATEFORMAT (set by its login language or SET DATEFORMAT):
// the order in which a string converted to datetime or smalldatetime reads a
// numeric date with separators. yyyymmdd and yyyy-mm-ddThh:mm:ss read the
// same under every format, and date, datetime2 and datetimeoffset always read
// yyyy-mm-dd as year-month-day. Under dmy, yyyy-mm-dd is read as
// year-day-month, so '2024-03-04' is 3 April and '9999-12-31' is out of range.
enum class DateFormat { Mdy, Dmy, Ymd };

// CAST(v AS t) with SQL Server's meaning, on the stored encoding. `sourceName`
// names the source type in error texts ("nvarchar", "varchar", ...).
Converted castTo(const Value& v, const SqlType& t, std::string_view sourceName = "varchar",
                 DateFormat format = DateFormat::Mdy);

// A broken-down date-time: days since 0001-01-01, 100 ns ticks since midnight
// and the offset in minutes. For a datetimeoffset the days and ticks are UTC.
struct DateTimeParts {
  int64_t days = 0;
  int64_t ticks = 0;
  int offsetMinutes = 0;
  bool hasDate = false, hasTime = false, hasOffset = false;
};

// The stored forms above (fast path) or a literal a client may write:
// "2024-03-01", "20240301", "2024-03-01T08:05", "2024-03-01 08:05:00.123",
// "08:05:00", each optionally followed by "Z", "+01:00" or " -05:30".
// For a literal with an offset the parts are converted to UTC.
std::optional<DateTimeParts> parseDateTime(std::string_view text);

// A string read as a datetime or smalldatetime under `format`: the parts, or
// SQL Server's error (241 not a date-time, 242 out of range).
struct DateTimeRead {
  std::optional<DateTimeParts> parts;
  std::optional<SqlError> error;
};
DateTimeRead readAsDateTime(std::string_view text, DateFormat format, std::string_view sourceName = "varchar");

enum class Shape { None, Date, Time, DateTime, DateTimeOffset };
// Which stored date-time form `text` has, if any.
Shape storedShape(std::string_view text);
// The 27-character comparison key (UTC instant for datetimeoffset, wall clock
// otherwise; a date is its midnight, a time is on 1900-01-01); false when
// `text` is not a stored date-time form.
bool instantKey(std::string_view text, char out[27]);

std::string formatDate(int64_t days);
std::string formatTime(int64_t ticks);
std::string formatDateTime(int64_t days, int64_t ticks);
std::string formatDateTimeOffset(int64_t utcDays, int64_t utcTicks, int offsetMinutes);
// "YYYY-MM-DD HH:MM:SS.fffffff +HH:MM" in local time: how SQL Server shows one.
std::string displayDateTimeOffset(const DateTimeParts& utc);
void civilFromDays(int64_t days, int* y, int* m, int* d);
int64_t daysFromCivil(int y, int m, int d);

constexpr int64_t kTicksPerDay = 864000000000LL;

// How a value is shown in the log: 'text', numbers, 0x.., NULL.
std::string displayValue(const Value& v);

}  // namespace tdsserver
