// SQL Server column and parameter types as the test server models them:
// parsing "decimal(10,2)" / "nvarchar(max)", naming them back, and the type
// precedence SQL Server uses to pick the type of a mixed expression.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tdsserver {

enum class Kind {
  Bit, TinyInt, SmallInt, Int, BigInt, Real, Float, Decimal, Numeric, Money, SmallMoney,
  Char, VarChar, Text, NChar, NVarChar, NText, Xml, Binary, VarBinary, Image,
  UniqueIdentifier, Date, Time, DateTime, DateTime2, SmallDateTime, DateTimeOffset,
};

constexpr int kMaxLength = -1;  // the "(max)" length

struct SqlType {
  Kind kind = Kind::Int;
  int length = 0;     // characters (n-types) or bytes; kMaxLength for (max)
  int precision = 0;  // decimal/numeric
  int scale = 0;      // decimal/numeric scale, fractional digits of time types
  bool nullable = true;
};

// Parses a type name with its arguments, e.g. "datetime2(3)", "NVARCHAR ( MAX )".
// Missing arguments take SQL Server's defaults for a column definition.
std::optional<SqlType> parseSqlType(std::string_view text);
// "decimal(10,2)", "nvarchar(max)", "datetimeoffset(7)", "int".
std::string typeName(const SqlType& t);

bool isCharacter(Kind k);       // char..xml
bool isUnicode(Kind k);         // nchar, nvarchar, ntext, xml
bool isBinary(Kind k);          // binary, varbinary, image
bool isInteger(Kind k);         // bit..bigint
bool isExactNumeric(Kind k);    // decimal, numeric, money, smallmoney
bool isDateTimeKind(Kind k);    // date, time, datetime, datetime2, smalldatetime, datetimeoffset
// Higher wins when two types meet in one expression.
int precedence(Kind k);
// The type of CASE/COALESCE/arithmetic over a and b (by precedence).
SqlType combine(const SqlType& a, const SqlType& b);

}  // namespace tdsserver
