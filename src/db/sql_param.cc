/*
 * Turns values into UTF-16 text parameters and builds the call and declaration strings for
 * sp_executesql. Declarations are numbered from @p1 in vector order, so values must be bound in
 * that order and paramCount must equal the vector's size.
 */
#include "db/sql_param.h"

#include <fmt/format.h>

#include <cstdlib>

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
  // The sign is printed separately, so the digits come from the absolute value: -12600 s gives 210
  // minutes, hence -03:30.
  const int offsetMinutes = std::abs(t.OffsetSeconds) / 60;
  p.text = toUTF16(fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:07d}{}{:02d}:{:02d}", l.Year, l.Month,
                               l.Day, l.Hour, l.Minute, l.Second, l.Nanos / 100, t.OffsetSeconds < 0 ? '-' : '+',
                               offsetMinutes / 60, offsetMinutes % 60));
  return p;
}

std::string SqlParam::Declaration() const {
  if (kind == Kind::DateTimeOffset) return "datetimeoffset(7)";
  if (text.size() > kMaxSizedNVarChar) return "nvarchar(max)";
  // T-SQL rejects nvarchar(0), so an empty text is declared with length 1.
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
