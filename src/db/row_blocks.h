// Reading a cursor's rows in blocks: every column bound to an array of
// values (column-wise binding with SQL_ATTR_ROW_ARRAY_SIZE), so that one
// SQLFetch brings many rows instead of a driver call per column per row.
// Standard ODBC 3, which any SQL Server driver (FreeTDS among them) supports.
#pragma once

#include "db/odbc_headers.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "base/timepoint.h"
#include "db/odbc.h"

namespace marvok::odbc {

// How a column is read.
enum class Read {
  Text,      // as text; an integer column gives its decimal digits
  DateTime,  // a date or date-time as its stored wall clock
};

// The rows of one block and what ended the rows, if anything.
struct Block {
  size_t rows = 0;   // rows in this block; 0 with ok() status after the last
  Status error;      // set when the rows ended early; the block's rows still count
};

// Whether a UTF-16 text whose length indicator is `ind` was cut to fit a
// bound buffer of `width` bytes (the terminating NUL takes the last unit).
bool TextWasCut(SQLLEN ind, SQLLEN width);

// One column bound for blocks: its C type, its bytes per row, and per row
// its value and length indicator.
struct BoundColumn {
  SQLSMALLINT cType = 0;
  SQLLEN width = 0;
  std::vector<char> values;
  std::vector<SQLLEN> indicators;
  bool dateAsText = false;  // a date-time column that arrives as text (older clients)
};

// Ends `block` at its first row with a text that was cut (longer than its
// column's declared size): block->rows becomes the number of rows before
// that one, which are whole, and block->error names the column. Only the
// first block->rows rows and text columns count. Returns whether a text was
// cut; `block` is left alone when none was.
bool EndAtFirstCutText(const std::vector<BoundColumn>& columns, Block* block);

class RowBlocks {
 public:
  // Binds the columns of `cursor` (reads[i] for column i + 1) for blocks of
  // up to `rows` rows. Fails, leaving the cursor as it was, when a column
  // cannot be bound (a text of unbounded size, a type with no text form
  // known in advance): the caller then reads that cursor row by row.
  // REQUIRES: no row of `cursor` has been read; `cursor` outlives the result.
  static Result<std::unique_ptr<RowBlocks>> Bind(Cursor& cursor, const std::vector<Read>& reads, size_t rows);
  ~RowBlocks();
  RowBlocks(const RowBlocks&) = delete;
  RowBlocks& operator=(const RowBlocks&) = delete;

  // The next block. The cursor's rows deadline is checked before each.
  Block Fetch();

  // Values of row `row` (0-based in the block) and column `col` (counted
  // from 1, as for Cursor). A row the driver marked as failed reads as NULL
  // in every column; RowError tells it apart.
  bool RowError(size_t row) const;
  // The text, UTF-8, in `scratch`'s storage; nullopt for NULL.
  std::optional<std::string_view> Text(size_t row, SQLUSMALLINT col, std::string& scratch) const;
  // The value as bound, bytes that are equal exactly when the values are
  // (for texts, their UTF-16 code units); nullopt for NULL.
  std::optional<std::string_view> Raw(size_t row, SQLUSMALLINT col) const;
  // A date-time column that arrived as text (older TDS versions) reads as the
  // wall clock it spells; text that spells none reads as NULL.
  std::optional<LocalDateTime> DateTime(size_t row, SQLUSMALLINT col) const;

 private:
  RowBlocks(Cursor& cursor, size_t rows) : cursor_(cursor), capacity_(rows) {}
  const char* value(size_t row, SQLUSMALLINT col) const;

  Cursor& cursor_;
  size_t capacity_;
  std::vector<BoundColumn> columns_;
  std::vector<SQLUSMALLINT> status_;
  SQLULEN fetched_ = 0;
};

}  // namespace marvok::odbc
