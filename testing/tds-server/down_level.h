// Result columns for clients of TDS 7.1 and 7.2 (older drivers such as
// Windows' built-in "SQL Server" driver, or FreeTDS with tds version 7.1/7.2),
// as SQL Server sends them: date, time, datetime2 and datetimeoffset as
// nvarchar in their ISO text form, and for 7.1 the (max) types as
// text/ntext/image.
#pragma once

#include "sql_type.h"
#include "tokens.h"
#include "value.h"

namespace tdsserver {

// The type a column of type `t` has on the wire for `wire`.
SqlType downLevelType(const SqlType& t, const Wire& wire);

// A value of column type `t` (stored encoding) as the text SQL Server sends
// for it when it goes as nvarchar: "2024-03-04", "08:05:00.1234567",
// "2024-03-04 08:05:00.1234567", "2024-03-04 08:05:00.1234567 +01:00", with
// as many fraction digits as the type's scale. Other values as they are.
Value downLevelValue(const SqlType& t, const Value& v);

}  // namespace tdsserver
