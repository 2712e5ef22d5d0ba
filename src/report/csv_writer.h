// A CSV record writer for the report's dialect: ";" between fields, "\n" at
// the end of every record, no byte-order mark, and quoting only where a
// spreadsheet would otherwise misread the field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace marvok {

// True when `field` has to be written in double quotes: it contains ";",
// '"', CR or LF, its first character is Unicode white space, or it is the
// two characters "\." exactly. An empty field never needs quotes.
bool csvFieldNeedsQuotes(std::string_view field);

// True when a spreadsheet would take `field` for a formula: it begins with
// "=", "+", "-", "@", a tab or a carriage return and is not a plain decimal
// number ("-7", "+1.5"). Such a field is written as the value with a leading
// apostrophe, inside double quotes ("'=1+1"), so that a name typed at a
// kiosk stays text on the reader's machine.
bool csvFieldStartsFormula(std::string_view field);

// Appends records to a string it does not own.
class CsvWriter {
 public:
  // REQUIRES: `out` outlives the writer.
  explicit CsvWriter(std::string* out) : out_(out) {}

  // Appends one record. A record is written whole or not at all: when the
  // string cannot grow, the partial record is taken back and the error is
  // returned. The error sticks: every later write fails with it, so a report
  // never silently continues after a lost record.
  Status writeRecord(const std::vector<std::string>& fields);

  // The first error any write met, or OK. The writer has no buffer of its
  // own, so there is nothing left to flush when this is called.
  const Status& error() const { return error_; }

 private:
  void appendRecord(const std::vector<std::string>& fields);
  void appendField(std::string_view field);

  std::string* out_;
  Status error_;
};

}  // namespace marvok
