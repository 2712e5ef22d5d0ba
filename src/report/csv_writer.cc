#include "report/csv_writer.h"

#include <new>
#include <stdexcept>

#include "base/text.h"

namespace marvok {

bool csvFieldNeedsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  // A plain loop: find_first_of with a set runs memchr per byte, which is
  // measurably slower on a report of a few hundred megabytes.
  for (char c : field) {
    if (c == ';' || c == '"' || c == '\r' || c == '\n') return true;
  }
  char32_t first;
  const size_t n = decodeUTF8(field, 0, &first);
  return n > 0 && isUnicodeSpace(first);
}

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]?[0-9]+(\.[0-9]+)?
bool isPlainDecimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t intStart = i;
  while (i < s.size() && isAsciiDigit(s[i])) ++i;
  if (i == intStart) return false;
  if (i == s.size()) return true;
  if (s[i] != '.') return false;
  const size_t fracStart = ++i;
  while (i < s.size() && isAsciiDigit(s[i])) ++i;
  return i > fracStart && i == s.size();
}

}  // namespace

bool csvFieldStartsFormula(std::string_view field) {
  if (field.empty()) return false;
  switch (field[0]) {
    case '=': case '+': case '-': case '@': case '\t': case '\r':
      return !isPlainDecimal(field);
    default:
      return false;
  }
}

Status CsvWriter::writeRecord(const std::vector<std::string>& fields) {
  if (!error_.ok()) return error_;
  const size_t start = out_->size();
  try {
    appendRecord(fields);
  } catch (const std::bad_alloc&) {
    out_->resize(start);  // shrinking never allocates
    error_ = Status::Error("out of memory");
    return error_;
  } catch (const std::length_error&) {
    out_->resize(start);
    error_ = Status::Error("report too large for memory buffer");
    return error_;
  }
  return Status::OK();
}

void CsvWriter::appendRecord(const std::vector<std::string>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out_->push_back(';');
    appendField(fields[i]);
  }
  out_->push_back('\n');
}

void CsvWriter::appendField(std::string_view field) {
  const bool formula = csvFieldStartsFormula(field);
  if (!formula && !csvFieldNeedsQuotes(field)) {
    out_->append(field);
    return;
  }
  out_->push_back('"');
  if (formula) out_->push_back('\'');
  // CR and LF stay as they are inside quotes; only '"' is doubled.
  size_t from = 0;
  for (size_t q = field.find('"'); q != std::string_view::npos; q = field.find('"', from)) {
    out_->append(field.substr(from, q + 1 - from));
    out_->push_back('"');
    from = q + 1;
  }
  out_->append(field.substr(from));
  out_->push_back('"');
}

}  // namespace marvok
