#include "db/sql_param.h"

#include <fmt/format.h>

#include "db/utf16.h"

namespace marvok {

SqlParam SqlParam::Text(std::string_view utf8) {
  SqlParam p;
  p.kind = Kind::Text;
  p.text = toUTF16(utf8);
  return p;
}

SqlParam SqlParam::DateTimeOffset(const ZonedTime& t) {
  SqlParam p;
  p.kind = Kind::DateTimeOffset;
  const LocalDateTime& l = t.Local;
  p.moment.year = static_cast<SQLSMALLINT>(l.Year);
  p.moment.month = static_cast<SQLUSMALLINT>(l.Month);
  p.moment.day = static_cast<SQLUSMALLINT>(l.Day);
  p.moment.hour = static_cast<SQLUSMALLINT>(l.Hour);
  p.moment.minute = static_cast<SQLUSMALLINT>(l.Minute);
  p.moment.second = static_cast<SQLUSMALLINT>(l.Second);
  p.moment.fraction = static_cast<SQLUINTEGER>(l.Nanos);
  // Both parts carry the offset's sign (-03:30 is -3 and -30).
  p.moment.timezone_hour = static_cast<SQLSMALLINT>(t.OffsetSeconds / 3600);
  p.moment.timezone_minute = static_cast<SQLSMALLINT>((t.OffsetSeconds % 3600) / 60);
  return p;
}

std::string SqlParam::Declaration() const {
  if (kind == Kind::DateTimeOffset) return "datetimeoffset(7)";
  if (text.size() > kMaxSizedNVarChar) return "nvarchar(max)";
  return fmt::format("nvarchar({})", text.empty() ? 1 : text.size());
}

std::string declareParams(const std::vector<SqlParam>& params) {
  std::string out;
  for (size_t i = 0; i < params.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("@p{} {}", i + 1, params[i].Declaration());
  }
  return out;
}

std::string executeSqlCall(size_t paramCount) {
  std::string out = "{CALL sp_executesql(?, ?";
  for (size_t i = 0; i < paramCount; ++i) out += ", ?";
  out += ")}";
  return out;
}

}  // namespace marvok
