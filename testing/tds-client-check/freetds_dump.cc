// Runs the report's three statements through the program's own ODBC code
// (so through unixODBC and FreeTDS, bound exactly as a report run binds them)
// and prints what was sent and what came back as one JSON document: for each
// statement its text, declarations, parameter values, column descriptions
// and rows as text (null for NULL). The tedious check sends the same
// statements and compares.
//
//   tds-freetds-dump CONNECTION-STRING
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "db/utf16.h"
#include "db/odbc.h"
#include "db/sql_param.h"
#include "db/statements.h"

namespace {

using marvok::SqlParam;

// Quotes a UTF-8 string for JSON: quotes and backslashes get a backslash, control characters
// become a four-digit escape (a tab, 0x09, ends in 0009), and other bytes pass through unchanged.
std::string json(const std::string& s) {
  std::string out = "\"";
  // Unsigned matters: where char is signed, the bytes of a non-ASCII character would be negative
  // and fall into the control character branch.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) out += fmt::format("\\u{:04x}", c);
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

// One statement to run; the name labels it in the output and in error messages.
struct Case {
  std::string name, sql;
  std::vector<SqlParam> params;
};

// A window value as the program sends it: the local midnight with its offset.
SqlParam offset(const char* text) {
  // Kind and text are set separately: the value travels as UTF-16 characters with the offset
  // written in them, and the kind marks it as a datetimeoffset.
  SqlParam p;
  p.kind = SqlParam::Kind::DateTimeOffset;
  p.text = marvok::toUTF16(text);
  return p;
}

}  // namespace

// Exits with 2 on wrong usage, 1 when connecting or any statement fails, and 0 after the whole
// document is printed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tds-freetds-dump CONNECTION-STRING\n");
    return 2;
  }
  std::string names = marvok::joinNames({"Main Entrance", "Staff Gate", "Old Gate"});
  // Adds made-up door names until the list passes 4100 characters. A sized nvarchar holds at most
  // 4000, so this list needs nvarchar(max), while the short list of the first case does not.
  for (int i = 0; names.size() <= 4100; ++i) names += marvok::kNameSeparator + ("Unknown door number " + std::to_string(i));
  // Two statements run twice with different inputs: the door lookup with a short and a long list,
  // the daily activity with and without extra entrance columns. The carrier details include a
  // column name with a closing bracket, the character that ends a bracketed identifier in T-SQL.
  const std::vector<Case> cases = {
      {"door lookup (short list)", marvok::doorLookupSQL(), {SqlParam::Text(marvok::joinNames({"Main Entrance", "Staff Gate", "Old Gate"}))}},
      {"door lookup (nvarchar(max) list)", marvok::doorLookupSQL(), {SqlParam::Text(names)}},
      {"daily activity",
       marvok::activitySQL(marvok::entranceSelect({{"location", true}, {"siteobjectid", true}})),
       {offset("2024-03-04T00:00:00.0000000+01:00"), offset("2024-03-06T00:00:00.0000000+01:00"),
        SqlParam::Text("10,11,14")}},
      {"daily activity (door name only)", marvok::activitySQL(marvok::entranceSelect({})),
       {offset("2024-03-03T00:00:00.0000000+00:00"), offset("2024-03-07T00:00:00.0000000+00:00"),
        SqlParam::Text("10,12")}},
      {"carrier details",
       marvok::carrierSQL(marvok::carrierSelectList({{"Ab]c", true}, {"lastname", true}, {"personnelnumber", true}})),
       {SqlParam::Text("100,102,103,101")}},
  };
  auto conn = marvok::odbc::Connection::Open(argv[1]);
  if (!conn.ok()) {
    std::fprintf(stderr, "%s\n", conn.status().ToString().c_str());
    return 1;
  }
  // The document is collected here and printed only after the last statement, so a failure leaves
  // standard output empty rather than holding half a document.
  std::string out = "[\n";
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    // The deadline is made inside the loop, so every statement gets its own 60 seconds. The cursor
    // also lives for one pass only and is gone before the next statement starts.
    auto cursor = conn.value()->Query(c.sql, c.params, marvok::Deadline::After(std::chrono::seconds(60)), std::nullopt);
    if (!cursor.ok()) {
      std::fprintf(stderr, "%s: %s\n", c.name.c_str(), cursor.status().ToString().c_str());
      return 1;
    }
    // Read before the first row, so a statement that returns no rows still has its columns
    // described.
    auto columns = cursor.value()->Columns();
    if (!columns.ok()) {
      std::fprintf(stderr, "%s: %s\n", c.name.c_str(), columns.status().ToString().c_str());
      return 1;
    }
    out += "{\"name\": " + json(c.name) + ", \"sql\": " + json(c.sql) +
           ", \"declarations\": " + json(marvok::declareParams(c.params)) + ", \"params\": [";
    for (size_t i = 0; i < c.params.size(); ++i) out += (i ? ", " : "") + json(marvok::fromUTF16(c.params[i].text));
    out += "],\n \"columns\": [";
    for (size_t i = 0; i < columns.value().size(); ++i) {
      const auto& col = columns.value()[i];
      out += fmt::format("{}{{\"name\": {}, \"sqlType\": {}, \"size\": {}, \"scale\": {}, \"nullable\": {}}}",
                         i ? ", " : "", json(col.name), col.sqlType, col.size, col.scale, col.nullable);
    }
    out += "],\n \"rows\": [";
    bool firstRow = true;
    // An error from Next ends the program, while a false value is the normal end of the rows.
    for (;;) {
      auto more = cursor.value()->Next();
      if (!more.ok()) {
        std::fprintf(stderr, "%s: %s\n", c.name.c_str(), more.status().ToString().c_str());
        return 1;
      }
      if (!more.value()) break;
      out += firstRow ? "[" : ",\n  [";
      firstRow = false;
      for (size_t i = 0; i < columns.value().size(); ++i) {
        // ODBC numbers columns from 1.
        auto v = cursor.value()->Text(static_cast<SQLUSMALLINT>(i + 1));
        if (!v.ok()) {
          std::fprintf(stderr, "%s: %s\n", c.name.c_str(), v.status().ToString().c_str());
          return 1;
        }
        // NULL is written as a bare null and an empty string as a pair of quotes, so the two stay
        // distinct.
        out += (i ? ", " : "") + (v.value() ? json(*v.value()) : std::string("null"));
      }
      out += "]";
    }
    out += "]}";
    out += k + 1 < cases.size() ? ",\n" : "\n";
  }
  out += "]\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}
