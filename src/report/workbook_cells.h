// How the report's text cells become workbook cells: Excel's limits, the
// clock times the CSV writes as "HH:MM", and the width a column needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marvok {

// Excel's limits: characters in a cell (UTF-16 units) and rows in a sheet.
inline constexpr size_t kExcelMaxCellChars = 32767;
inline constexpr uint32_t kExcelMaxRows = 1048576;

struct FittedCell {
  std::string Text;
  bool Cut = false;  // the value was longer than a cell holds
};

// The value as a cell can hold it: at most kExcelMaxCellChars UTF-16 units,
// cut before the first character that does not fit; bytes that are no
// valid UTF-8 become U+FFFD (the file must be valid XML).
FittedCell fitExcelCell(std::string_view value);

// The minutes since midnight of a clock time "HH:MM" (00:00 to 23:59),
// exactly as the CSV writes one; nullopt for any other text.
std::optional<int> clockMinutes(std::string_view text);

// The characters of `text` (code points), for the column widths:
// libxlsxwriter cannot fit a column to its contents.
size_t displayLength(std::string_view text);

}  // namespace marvok
