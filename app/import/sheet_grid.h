#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/import/markdown_writer.h"
#include "base/result.h"

namespace scrivlane::imports {

// The most cells with text that one workbook may bring: a million-cell sheet (or an OpenDocument
// cell repeated a million times) ends with a clear error instead of a note nobody can open.
inline constexpr std::size_t kMaxCells = 250'000;
std::string too_many_cells_message();

// The cells of one sheet as shown, by position from 0. Empty cells are not stored.
struct Sheet {
  std::string name;
  std::map<std::pair<std::size_t, std::size_t>, std::string> cells;  // (row, column) -> text
};

// Counts cells across the sheets of one workbook against kMaxCells.
class CellBudget {
 public:
  // Fails once the workbook holds more than kMaxCells cells with text.
  Status<std::string> take(std::size_t cells = 1);

 private:
  std::size_t used_ = 0;
};

// One heading per sheet and its cells as a pipe table (the first row as the header), without the
// rows and columns that hold nothing; a sheet without cells gets its heading only.
void write_sheet(MarkdownWriter& out, const Sheet& sheet);

}  // namespace scrivlane::imports
