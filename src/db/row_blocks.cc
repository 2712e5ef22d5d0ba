#include "db/row_blocks.h"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "db/date_text.h"
#include "db/utf16.h"

namespace marvok::odbc {

namespace {

// Texts longer than this are not bound (a block would need that much room
// per row); such a cursor is read row by row.
constexpr SQLULEN kMaxBoundChars = 4000;

SQLPOINTER intAttr(uint64_t v) { return reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(v)); }

bool isInteger(SQLSMALLINT t) {
  return t == SQL_BIGINT || t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT;
}

bool isCharacter(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_WCHAR || t == SQL_WVARCHAR;
}

// Whether a diagnostic record of `h` is an error rather than a warning
// (SQLSTATE class 01).
bool hasError(const Handle& h) {
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    const SQLRETURN rc = SQLGetDiagRecW(h.type(), h.get(), i, state, &native, nullptr, 0, &len);
    if (!SQL_SUCCEEDED(rc)) return false;
    if (state[0] != u'0' || state[1] != u'1') return true;
  }
}

}  // namespace

Result<std::unique_ptr<RowBlocks>> RowBlocks::Bind(Cursor& cursor, const std::vector<Read>& reads, size_t rows) {
  auto described = cursor.Columns();
  if (!described.ok()) return described.status();
  const std::vector<Column>& cols = described.value();
  if (cols.size() != reads.size()) {
    return Status::Error(fmt::format("{} columns to bind, the result has {}", reads.size(), cols.size()));
  }
  if (rows == 0) return Status::Error("a block needs room for at least one row");

  std::unique_ptr<RowBlocks> blocks(new RowBlocks(cursor, rows));
  for (size_t i = 0; i < cols.size(); ++i) {
    BoundColumn b;
    if (reads[i] == Read::DateTime && isCharacter(cols[i].sqlType) && cols[i].size > 0 &&
        cols[i].size <= kMaxBoundChars) {
      // A date-time sent as text to an older client: bound as text, read as
      // the wall clock it spells.
      b.cType = SQL_C_WCHAR;
      b.width = static_cast<SQLLEN>((cols[i].size + 1) * sizeof(char16_t));
      b.dateAsText = true;
    } else if (reads[i] == Read::DateTime) {
      b.cType = SQL_C_TYPE_TIMESTAMP;
      b.width = sizeof(SQL_TIMESTAMP_STRUCT);
    } else if (isInteger(cols[i].sqlType)) {
      b.cType = SQL_C_SBIGINT;
      b.width = sizeof(SQLBIGINT);
    } else if (isCharacter(cols[i].sqlType) && cols[i].size > 0 && cols[i].size <= kMaxBoundChars) {
      b.cType = SQL_C_WCHAR;
      b.width = static_cast<SQLLEN>((cols[i].size + 1) * sizeof(char16_t));  // and the NUL
    } else {
      return Status::Error(fmt::format("column {} ({}) cannot be read in blocks", i + 1, cols[i].name));
    }
    b.values.resize(static_cast<size_t>(b.width) * rows);
    b.indicators.resize(rows);
    blocks->columns_.push_back(std::move(b));
  }
  blocks->status_.resize(rows);

  // From here on the destructor undoes whatever was set.
  SQLHSTMT st = cursor.stmt_.get();
  SQLRETURN rc = SQLSetStmtAttr(st, SQL_ATTR_ROW_BIND_TYPE, intAttr(SQL_BIND_BY_COLUMN), 0);
  if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, intAttr(rows), 0);
  if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, blocks->status_.data(), 0);
  if (SQL_SUCCEEDED(rc)) rc = SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, &blocks->fetched_, 0);
  for (size_t i = 0; i < blocks->columns_.size() && SQL_SUCCEEDED(rc); ++i) {
    BoundColumn& b = blocks->columns_[i];
    rc = SQLBindCol(st, static_cast<SQLUSMALLINT>(i + 1), b.cType, b.values.data(), b.width, b.indicators.data());
  }
  // The array size a driver took may be smaller than asked (01S02).
  SQLULEN taken = 0;
  if (SQL_SUCCEEDED(rc)) rc = SQLGetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr);
  if (!SQL_SUCCEEDED(rc)) return cursor.Error("binding the result columns failed");
  if (taken == 0 || taken > rows) return Status::Error("the driver took no usable row array size");
  blocks->capacity_ = taken;
  return blocks;
}

RowBlocks::~RowBlocks() {
  SQLHSTMT st = cursor_.stmt_.get();
  SQLFreeStmt(st, SQL_UNBIND);
  SQLSetStmtAttr(st, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
  SQLSetStmtAttr(st, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
  SQLSetStmtAttr(st, SQL_ATTR_ROW_ARRAY_SIZE, intAttr(1), 0);
}

Block RowBlocks::Fetch() {
  Block b;
  if (cursor_.done_) return b;
  SQLHSTMT st = cursor_.stmt_.get();
  if (cursor_.rowsDeadline_ && cursor_.rowsDeadline_->Passed()) {
    cursor_.done_ = true;
    SQLCancel(st);
    b.error = Status::Error(fmt::format("deadline of {} ms passed while reading rows; the request was cancelled",
                                        cursor_.rowsDeadline_->Budget().count()));
    return b;
  }
  fetched_ = 0;
  std::fill(status_.begin(), status_.end(), static_cast<SQLUSMALLINT>(SQL_ROW_NOROW));
  SQLRETURN rc = SQLFetch(st);
  if (rc == SQL_NO_DATA) {
    cursor_.done_ = true;
    // A server error after the last row shows up on the way to the next result.
    if (SQLMoreResults(st) == SQL_ERROR) b.error = cursor_.Error("reading the rows failed");
    return b;
  }
  // Rows before an error are still rows: they came before it.
  b.rows = std::min<size_t>(fetched_, capacity_);
  while (b.rows > 0 && status_[b.rows - 1] == SQL_ROW_NOROW) --b.rows;
  if (!SQL_SUCCEEDED(rc)) {
    cursor_.done_ = true;
    b.error = cursor_.Error("reading the rows failed");
    return b;
  }
  if (rc == SQL_SUCCESS_WITH_INFO && hasError(cursor_.stmt_)) {
    // An error from the server after the block's rows: some drivers hand
    // over the rows before it as a success with diagnostics.
    cursor_.done_ = true;
    b.error = cursor_.Error("reading the rows failed");
    return b;
  }
  // A text longer than its column's declared size would have been cut.
  if (rc == SQL_SUCCESS_WITH_INFO && EndAtFirstCutText(columns_, &b)) cursor_.done_ = true;
  return b;
}

bool TextWasCut(SQLLEN ind, SQLLEN width) {
  if (ind == SQL_NULL_DATA) return false;
  return ind == SQL_NO_TOTAL || ind > width - static_cast<SQLLEN>(sizeof(char16_t));
}

bool EndAtFirstCutText(const std::vector<BoundColumn>& columns, Block* block) {
  // The earliest cut row over all columns; on a tie the first column names it.
  size_t rows = block->rows;
  size_t column = 0;
  for (size_t c = 0; c < columns.size(); ++c) {
    const BoundColumn& col = columns[c];
    if (col.cType != SQL_C_WCHAR) continue;
    for (size_t r = 0; r < rows; ++r) {
      if (TextWasCut(col.indicators[r], col.width)) {
        rows = r;
        column = c + 1;
        break;
      }
    }
  }
  if (column == 0) return false;
  block->rows = rows;
  block->error = Status::Error(fmt::format("a value of column {} is longer than the column's declared size", column));
  return true;
}

bool RowBlocks::RowError(size_t row) const { return status_[row] == SQL_ROW_ERROR; }

const char* RowBlocks::value(size_t row, SQLUSMALLINT col) const {
  const BoundColumn& b = columns_[col - 1];
  if (status_[row] == SQL_ROW_ERROR || b.indicators[row] == SQL_NULL_DATA) return nullptr;
  return b.values.data() + static_cast<size_t>(b.width) * row;
}

std::optional<std::string_view> RowBlocks::Raw(size_t row, SQLUSMALLINT col) const {
  const char* p = value(row, col);
  if (!p) return std::nullopt;
  const BoundColumn& b = columns_[col - 1];
  return std::string_view(p, b.cType == SQL_C_WCHAR ? static_cast<size_t>(b.indicators[row]) : static_cast<size_t>(b.width));
}

std::optional<std::string_view> RowBlocks::Text(size_t row, SQLUSMALLINT col, std::string& scratch) const {
  const char* p = value(row, col);
  if (!p) return std::nullopt;
  const BoundColumn& b = columns_[col - 1];
  scratch.clear();
  if (b.cType == SQL_C_SBIGINT) {
    SQLBIGINT v;
    std::memcpy(&v, p, sizeof v);
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    scratch.assign(digits, end);
  } else {
    const size_t units = static_cast<size_t>(b.indicators[row]) / sizeof(char16_t);
    appendFromUTF16(scratch, std::u16string_view(reinterpret_cast<const char16_t*>(p), units));
  }
  return std::string_view(scratch);
}

std::optional<LocalDateTime> RowBlocks::DateTime(size_t row, SQLUSMALLINT col) const {
  const char* p = value(row, col);
  if (!p) return std::nullopt;
  if (columns_[col - 1].dateAsText) {
    std::string text;
    return parseDateTimeText(*Text(row, col, text));
  }
  SQL_TIMESTAMP_STRUCT ts;
  std::memcpy(&ts, p, sizeof ts);
  return wallClockOf(ts);
}

}  // namespace marvok::odbc
