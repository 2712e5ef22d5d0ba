// The SQL Server specific ODBC type codes that drivers report for column
// types standard ODBC has no code for. They come from Microsoft's odbcss.h /
// msodbcsql.h, which unixODBC and FreeTDS on Debian do not install; the
// values are part of the drivers' binary interface.
#pragma once

#include "db/odbc_headers.h"

namespace marvok::sqlserver {

// SQL data types reported by SQLDescribeCol.
inline constexpr SQLSMALLINT kXml = -152;              // SQL_SS_XML
inline constexpr SQLSMALLINT kTime2 = -154;            // SQL_SS_TIME2
inline constexpr SQLSMALLINT kTimestampOffset = -155;  // SQL_SS_TIMESTAMPOFFSET

// The driver-specific C types for these (SQL_C_SS_TIME2 0x4000,
// SQL_C_SS_TIMESTAMPOFFSET 0x4001) are not used: FreeTDS 1.3 supports them
// neither for parameters nor for SQLGetData. Values travel as text instead.

}  // namespace marvok::sqlserver
