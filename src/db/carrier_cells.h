// Reads one value of the current row of a carrier query as display text,
// choosing the ODBC C type by the column's SQL type (see display_text.h).
#pragma once

#include <string>

#include "db/odbc.h"

namespace marvok {

// The display text of column `col` (from 1) of `cursor`'s current row; the
// empty text for NULL.
Result<std::string> readDisplayText(odbc::Cursor& cursor, SQLUSMALLINT col, const odbc::Column& column);

}  // namespace marvok
