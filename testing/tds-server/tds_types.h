// SQL Server types on the TDS wire: the TYPE_INFO of a result column as SQL
// Server sends it (fixed-length types for NOT NULL columns, the nullable
// "N" types otherwise, collations for character data), row values in that
// encoding, and the reading of typed RPC parameter values.
#pragma once

#include <optional>
#include <string>

#include "bytes.h"
#include "sql_type.h"
#include "value.h"

namespace tdsserver {

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case-insensitive, sort id 52.
inline constexpr char kCollation[5] = {0x09, 0x04, static_cast<char>(0xD0), 0x00, 0x34};

void writeTypeInfo(ByteWriter* w, const SqlType& t);
// Writes v (stored encoding, converted to t if needed) as a value of column
// type t. Returns an error when v cannot be converted.
std::optional<SqlError> writeValue(ByteWriter* w, const SqlType& t, const Value& v);

// A parameter as it arrived: its SQL Server type and value in the stored encoding.
struct WireParam {
  std::string name;  // with "@", as sent; may be empty
  SqlType type;
  Value value;
  bool output = false;
};

// Reads RPC parameter number `index` (from 1: name, status, TYPE_INFO,
// value). Returns nullopt and fills *error for a parameter SQL Server would
// refuse: a date/time type (date, time, datetime2, datetimeoffset) from a
// client whose TDS version has none (dateTimeTypes false, TDS 7.1/7.2:
// SQL Server's 8009), or, as 8016, a type this server does not read or a
// truncated stream.
std::optional<WireParam> readParam(ByteReader* r, int index, bool dateTimeTypes, SqlError* error);

}  // namespace tdsserver
