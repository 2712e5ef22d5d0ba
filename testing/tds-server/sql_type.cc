/*
 * Translates between T-SQL type text and SqlType, and works out the common type of two values.
 * parseSqlType and typeName share the kNames table, one looking up by name and the other by kind,
 * and parseSqlType fills in the default length, precision and scale that the text leaves out.
 * combine picks the winner by precedence and then widens it, relying on the precision and scale
 * that parsing set, even for types written without arguments.
 */
#include "sql_type.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace tdsserver {

namespace {

struct Named {
  const char* name;
  Kind kind;
};

// Several names may share a kind, as int and integer do. typeName takes the first row of a kind
// that is not on its own list of aliases, so a new alias belongs after its main name or on that
// list.
constexpr Named kNames[] = {
    {"bit", Kind::Bit}, {"tinyint", Kind::TinyInt}, {"smallint", Kind::SmallInt}, {"int", Kind::Int},
    {"integer", Kind::Int}, {"bigint", Kind::BigInt}, {"real", Kind::Real}, {"float", Kind::Float},
    {"decimal", Kind::Decimal}, {"dec", Kind::Decimal}, {"numeric", Kind::Numeric}, {"money", Kind::Money},
    {"smallmoney", Kind::SmallMoney}, {"char", Kind::Char}, {"character", Kind::Char},
    {"varchar", Kind::VarChar}, {"text", Kind::Text}, {"nchar", Kind::NChar}, {"nvarchar", Kind::NVarChar},
    {"ntext", Kind::NText}, {"xml", Kind::Xml}, {"binary", Kind::Binary}, {"varbinary", Kind::VarBinary},
    {"image", Kind::Image}, {"uniqueidentifier", Kind::UniqueIdentifier}, {"date", Kind::Date},
    {"time", Kind::Time}, {"datetime", Kind::DateTime}, {"datetime2", Kind::DateTime2},
    {"smalldatetime", Kind::SmallDateTime}, {"datetimeoffset", Kind::DateTimeOffset},
    {"sysname", Kind::NVarChar},
};

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

// Accepts plain digits only, so a sign or inner space fails and the result is never negative. Nine
// digits at most keeps the value within int: 999999999 fits, while ten digits might not.
bool parseInt(const std::string& s, int* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *out = std::atoi(s.c_str());
  return true;
}

}  // namespace

// Returns nullopt for an unknown name, malformed arguments or values out of range. " Decimal(10,
// 2) " is lowered and trimmed, then split into base "decimal" and args "10, 2", giving precision
// 10 and scale 2.
std::optional<SqlType> parseSqlType(std::string_view text) {
  std::string s = lower(trim(text));
  std::string base = s, args;
  if (auto open = s.find('('); open != std::string::npos) {
    // The closing parenthesis must be the last character, so trailing words as in "varchar(10)
    // null" make the text invalid.
    if (s.back() != ')') return std::nullopt;
    base = trim(s.substr(0, open));
    args = s.substr(open + 1, s.size() - open - 2);
  }
  // "double precision", "national character varying" and friends are not needed.
  if (base.rfind("[", 0) == 0 && base.back() == ']') base = base.substr(1, base.size() - 2);
  if (auto dot = base.rfind('.'); dot != std::string::npos) base = base.substr(dot + 1);  // sys.int
  const Named* found = nullptr;
  for (const auto& n : kNames)
    if (base == n.name) found = &n;
  if (!found) return std::nullopt;
  SqlType t;
  t.kind = found->kind;
  std::string a1, a2;
  // The raw text is searched as well because "int()" leaves args empty; it still counts as having
  // arguments and is then rejected for the empty first one.
  bool hasArgs = !args.empty() || text.find('(') != std::string_view::npos;
  if (hasArgs) {
    auto comma = args.find(',');
    a1 = trim(args.substr(0, comma));
    // Everything after the first comma lands in a2, so "decimal(1,2,3)" gives "2,3", which
    // parseInt refuses.
    if (comma != std::string::npos) a2 = trim(args.substr(comma + 1));
    if (a1.empty()) return std::nullopt;
  }
  switch (t.kind) {
    case Kind::Decimal:
    case Kind::Numeric: {
      t.precision = 18;
      t.scale = 0;
      if (hasArgs && !parseInt(a1, &t.precision)) return std::nullopt;
      if (!a2.empty() && !parseInt(a2, &t.scale)) return std::nullopt;
      // The scale may equal the precision but not exceed it: decimal(5,5) passes, decimal(5,7)
      // does not.
      if (t.precision < 1 || t.precision > 38 || t.scale > t.precision) return std::nullopt;
      break;
    }
    case Kind::Float: {
      int n = 53;
      if (hasArgs && (!parseInt(a1, &n) || n < 1 || n > 53)) return std::nullopt;
      // float(1) to float(24) are stored as Real, so typeName later prints "real" for them; a bare
      // float counts as 53 and stays Float.
      if (n <= 24) t.kind = Kind::Real;
      break;
    }
    case Kind::Char: case Kind::VarChar: case Kind::NChar: case Kind::NVarChar:
    case Kind::Binary: case Kind::VarBinary: {
      // A length left out means 1, except that sysname stands for nvarchar(128).
      t.length = base == "sysname" ? 128 : 1;
      if (hasArgs) {
        if (a1 == "max") {
          if (t.kind == Kind::Char || t.kind == Kind::NChar || t.kind == Kind::Binary) return std::nullopt;
          t.length = kMaxLength;
        } else if (!parseInt(a1, &t.length) || t.length < 1) {
          return std::nullopt;
        }
        bool unicode = t.kind == Kind::NChar || t.kind == Kind::NVarChar;
        // The limit counts characters for the Unicode kinds and bytes for the others, so
        // nvarchar(4001) fails while varchar(8000) passes. A "max" length goes through this test
        // too, so kMaxLength must not be above 4000.
        if (t.length > (unicode ? 4000 : 8000)) return std::nullopt;
      }
      if (!a2.empty()) return std::nullopt;
      break;
    }
    case Kind::Time: case Kind::DateTime2: case Kind::DateTimeOffset: {
      // A bare time, datetime2 or datetimeoffset has seven fractional digits. No lower bound is
      // tested because parseInt cannot return a negative number.
      t.scale = 7;
      if (hasArgs && (!parseInt(a1, &t.scale) || t.scale > 7)) return std::nullopt;
      if (!a2.empty()) return std::nullopt;
      break;
    }
    default:
      if (hasArgs) return std::nullopt;
  }
  // These types take no arguments but have a fixed precision and scale, which combine needs when
  // it mixes money with decimal.
  if (t.kind == Kind::Money) t.precision = 19, t.scale = 4;
  if (t.kind == Kind::SmallMoney) t.precision = 10, t.scale = 4;
  if (t.kind == Kind::DateTime) t.scale = 3;
  return t;
}

// Writes the canonical spelling with the arguments that the kind carries, such as "decimal(10,2)"
// or "varchar(max)". Aliases are not kept: a type parsed from "sysname" comes back as
// "nvarchar(128)".
std::string typeName(const SqlType& t) {
  const char* name = "int";
  for (const auto& n : kNames)
    if (n.kind == t.kind && std::string_view(n.name) != "integer" && std::string_view(n.name) != "dec" &&
        std::string_view(n.name) != "character" && std::string_view(n.name) != "sysname") {
      name = n.name;
      break;
    }
  std::string out = name;
  switch (t.kind) {
    case Kind::Decimal: case Kind::Numeric:
      return out + "(" + std::to_string(t.precision) + "," + std::to_string(t.scale) + ")";
    case Kind::Char: case Kind::VarChar: case Kind::NChar: case Kind::NVarChar:
    case Kind::Binary: case Kind::VarBinary:
      return out + "(" + (t.length == kMaxLength ? std::string("max") : std::to_string(t.length)) + ")";
    case Kind::Time: case Kind::DateTime2: case Kind::DateTimeOffset:
      return out + "(" + std::to_string(t.scale) + ")";
    default:
      return out;
  }
}

// The range tests here depend on the order of the Kind enumerators, so a kind added or moved there
// can silently change groups. Xml counts as character and Unicode, and Bit as an integer.
bool isCharacter(Kind k) { return k >= Kind::Char && k <= Kind::Xml; }
bool isUnicode(Kind k) { return k == Kind::NChar || k == Kind::NVarChar || k == Kind::NText || k == Kind::Xml; }
bool isBinary(Kind k) { return k == Kind::Binary || k == Kind::VarBinary || k == Kind::Image; }
bool isInteger(Kind k) { return k >= Kind::Bit && k <= Kind::BigInt; }
bool isExactNumeric(Kind k) { return k >= Kind::Decimal && k <= Kind::SmallMoney; }
bool isDateTimeKind(Kind k) { return k >= Kind::Date && k <= Kind::DateTimeOffset; }

// Ranks kinds by SQL Server's data type precedence, where the higher one wins. Only the order of
// the numbers matters, and Decimal and Numeric tie on purpose of equal rank.
int precedence(Kind k) {
  switch (k) {
    case Kind::Xml: return 30;
    case Kind::DateTimeOffset: return 29;
    case Kind::DateTime2: return 28;
    case Kind::DateTime: return 27;
    case Kind::SmallDateTime: return 26;
    case Kind::Date: return 25;
    case Kind::Time: return 24;
    case Kind::Float: return 23;
    case Kind::Real: return 22;
    case Kind::Decimal: case Kind::Numeric: return 21;
    case Kind::Money: return 20;
    case Kind::SmallMoney: return 19;
    case Kind::BigInt: return 18;
    case Kind::Int: return 17;
    case Kind::SmallInt: return 16;
    case Kind::TinyInt: return 15;
    case Kind::Bit: return 14;
    case Kind::NText: return 13;
    case Kind::Text: return 12;
    case Kind::Image: return 11;
    case Kind::UniqueIdentifier: return 10;
    case Kind::NVarChar: return 9;
    case Kind::NChar: return 8;
    case Kind::VarChar: return 7;
    case Kind::Char: return 6;
    case Kind::VarBinary: return 5;
    case Kind::Binary: return 4;
  }
  return 0;
}

// Gives the type that can stand for both values, as for the branches of a CASE. On equal rank a
// wins, and the result is nullable if either side is.
SqlType combine(const SqlType& a, const SqlType& b) {
  SqlType out = precedence(a.kind) >= precedence(b.kind) ? a : b;
  const SqlType& other = precedence(a.kind) >= precedence(b.kind) ? b : a;
  out.nullable = a.nullable || b.nullable;
  // Lengths merge only within one family, so varchar(10) with nvarchar(max) gives nvarchar(max).
  // When int beats varchar(10), the string length is ignored.
  if (other.kind == out.kind || (isCharacter(out.kind) && isCharacter(other.kind)) ||
      (isBinary(out.kind) && isBinary(other.kind))) {
    if (out.length != kMaxLength)
      out.length = other.length == kMaxLength ? kMaxLength : std::max(out.length, other.length);
  }
  if ((out.kind == Kind::Decimal || out.kind == Kind::Numeric) && isExactNumeric(other.kind)) {
    // Keeps the larger count of digits on each side of the point: decimal(10,2) with decimal(8,4)
    // has 8 whole and 4 fractional digits, giving decimal(12,4). Both counts must be taken before
    // out is overwritten, and the total is capped at 38.
    int scale = std::max(out.scale, other.scale);
    int whole = std::max(out.precision - out.scale, other.precision - other.scale);
    out.precision = std::min(38, whole + scale);
    out.scale = scale;
  }
  // Only equal kinds share a scale, so datetime2(3) with datetime2(7) gives datetime2(7), while a
  // mixed pair keeps the winner's own.
  if (isDateTimeKind(out.kind) && out.kind == other.kind) out.scale = std::max(out.scale, other.scale);
  return out;
}

}  // namespace tdsserver
