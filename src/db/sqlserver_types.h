// The few SQL Server specific ODBC type codes and structures that every SQL
// Server driver shares (they come from Microsoft's odbcss.h / msodbcsql.h,
// which unixODBC and FreeTDS on Debian do not install). Only the values are
// needed; they are part of the drivers' binary interface.
#pragma once

#include <sql.h>
#include <sqlext.h>

namespace marvok::sqlserver {

// SQL data types reported by SQLDescribeCol.
inline constexpr SQLSMALLINT kXml = -152;              // SQL_SS_XML
inline constexpr SQLSMALLINT kTime2 = -154;            // SQL_SS_TIME2
inline constexpr SQLSMALLINT kTimestampOffset = -155;  // SQL_SS_TIMESTAMPOFFSET

// C types for binding and SQLGetData.
inline constexpr SQLSMALLINT kCTypeBase = 0x4000;
inline constexpr SQLSMALLINT kCTime2 = kCTypeBase + 0;            // SQL_C_SS_TIME2
inline constexpr SQLSMALLINT kCTimestampOffset = kCTypeBase + 1;  // SQL_C_SS_TIMESTAMPOFFSET

// datetimeoffset(7): column size 34, 7 fraction digits.
inline constexpr SQLULEN kTimestampOffsetColumnSize = 34;
inline constexpr SQLSMALLINT kTimestampOffsetScale = 7;

// SQL_SS_TIMESTAMPOFFSET_STRUCT: a wall clock and the offset it is at.
struct TimestampOffset {
  SQLSMALLINT year;
  SQLUSMALLINT month;
  SQLUSMALLINT day;
  SQLUSMALLINT hour;
  SQLUSMALLINT minute;
  SQLUSMALLINT second;
  SQLUINTEGER fraction;  // nanoseconds
  SQLSMALLINT timezone_hour;
  SQLSMALLINT timezone_minute;  // same sign as timezone_hour
};

}  // namespace marvok::sqlserver
