// Writes the fields carried by the input as one CSV record and reads the
// record back: the fields must survive unchanged (a field that would start
// a formula with the apostrophe put before it), and a field must be quoted
// exactly when the dialect says so.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "report/csv_writer.h"

namespace {

// Reads one ";"-separated record ending in "\n"; quoted fields may hold
// anything, with "" for a quote. Returns false on malformed input.
bool readRecord(const std::string& s, std::vector<std::string>* fields, std::vector<bool>* quoted) {
  size_t i = 0;
  for (;;) {
    std::string f;
    bool q = false;
    if (i < s.size() && s[i] == '"') {
      q = true;
      ++i;
      for (;;) {
        if (i >= s.size()) return false;
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            f += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f += s[i++];
      }
    } else {
      while (i < s.size() && s[i] != ';' && s[i] != '\n') f += s[i++];
    }
    fields->push_back(f);
    quoted->push_back(q);
    if (i >= s.size()) return false;
    if (s[i] == '\n') return i + 1 == s.size();
    if (s[i] != ';') return false;
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Fields are separated by NUL bytes in the input.
  std::vector<std::string> fields(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) fields.emplace_back();
    else fields.back() += static_cast<char>(data[i]);
  }
  std::string out;
  marvok::CsvWriter w(&out);
  if (!w.writeRecord(fields).ok()) std::abort();
  std::vector<std::string> back;
  std::vector<bool> quoted;
  if (!readRecord(out, &back, &quoted)) std::abort();
  if (back.size() != fields.size()) std::abort();
  for (size_t i = 0; i < fields.size(); ++i) {
    const bool formula = marvok::csvFieldStartsFormula(fields[i]);
    if (back[i] != (formula ? "'" + fields[i] : fields[i])) std::abort();
    if (quoted[i] != (formula || marvok::csvFieldNeedsQuotes(fields[i]))) std::abort();
  }
  return 0;
}
