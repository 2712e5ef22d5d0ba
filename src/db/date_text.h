// Date-time values that arrive as text. A client of TDS 7.1 or 7.2 (Windows'
// built-in "SQL Server" driver, FreeTDS with tds version 7.1/7.2) gets date,
// time, datetime2 and datetimeoffset columns from SQL Server as nvarchar in
// ISO form; the row readers take the stored wall clock from that text.
#pragma once

#include <optional>
#include <string_view>

#include "base/timepoint.h"

namespace marvok {

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.f...]" (up to 9 fraction digits) or
// either followed by " +HH:MM"/" -HH:MM" (a datetimeoffset: its clock at that
// offset, the offset dropped). nullopt when `text` is none of these or not a
// valid date and time.
std::optional<LocalDateTime> parseDateTimeText(std::string_view text);

}  // namespace marvok
