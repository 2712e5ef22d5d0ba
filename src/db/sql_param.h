// Parameters of a statement sent through sp_executesql: each one's T-SQL
// declaration (@p1 nvarchar(12), @p2 datetimeoffset(7), ...) and its value
// in the form bound with SQLBindParameter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/sqlserver_types.h"
#include "run/timepoint.h"

namespace marvok {

// nvarchar(n) holds at most this many UTF-16 code units; longer texts go as
// nvarchar(max).
inline constexpr size_t kMaxSizedNVarChar = 4000;

struct SqlParam {
  enum class Kind { Text, DateTimeOffset };
  Kind kind = Kind::Text;
  std::u16string text;                  // Kind::Text
  sqlserver::TimestampOffset moment{};  // Kind::DateTimeOffset

  static SqlParam Text(std::string_view utf8);
  // The instant as its local wall clock plus the local zone's offset.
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
