// Parameters of a statement sent through sp_executesql: each one's T-SQL
// declaration (@p1 nvarchar(12), @p2 datetimeoffset(7), ...) and its value
// in the form bound with SQLBindParameter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/timepoint.h"

namespace marvok {

// nvarchar(n) holds at most this many UTF-16 code units; longer texts go as
// nvarchar(max).
inline constexpr size_t kMaxSizedNVarChar = 4000;

struct SqlParam {
  enum class Kind { Text, DateTimeOffset };
  Kind kind = Kind::Text;
  std::u16string text;  // the value as sent, always as text

  static SqlParam Text(std::string_view utf8);
  // The instant as its local wall clock plus the local zone's offset, in
  // ISO 8601 form (2025-03-01T00:00:00.0000000+01:00). It is declared
  // datetimeoffset(7) and the server converts the text to that type on the
  // call: no SQL Server ODBC driver in reach binds a datetimeoffset with its
  // offset (FreeTDS 1.3 refuses SQL_C_SS_TIMESTAMPOFFSET, and a timestamp
  // structure arrives as +00:00), while text is understood by every driver.
  static SqlParam DateTimeOffset(const ZonedTime& t);

  // "nvarchar(N)" (N at least 1), "nvarchar(max)" or "datetimeoffset(7)".
  std::string Declaration() const;
};

// "@p1 type1, @p2 type2, ..." for sp_executesql's second argument.
std::string declareParams(const std::vector<SqlParam>& params);

// "{CALL sp_executesql(?, ?, ...)}" with room for the statement, the
// declarations and `paramCount` values.
std::string executeSqlCall(size_t paramCount);

}  // namespace marvok
