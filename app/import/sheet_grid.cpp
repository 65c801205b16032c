/*
 * Turns one sheet's sparse (row, column) cells into a compact Markdown table under a heading, and
 * limits how many cells a whole workbook may bring. Readers take from one CellBudget per workbook
 * as they store cells, then pass each Sheet to write_sheet.
 */
#include "app/import/sheet_grid.h"

#include <set>

namespace scrivlane::imports {

std::string too_many_cells_message() {
  return "表格单元格超过 " + std::to_string(kMaxCells) + " 个上限";
}

Status<std::string> CellBudget::take(std::size_t cells) {
  // Written as a subtraction so the sum cannot overflow; used_ never passes kMaxCells. With
  // 249,999 used, take(2) fails and leaves used_ unchanged.
  if (cells > kMaxCells - used_) return Err{too_many_cells_message()};
  used_ += cells;
  return Unit{};
}

void write_sheet(MarkdownWriter& out, const Sheet& sheet) {
  out.heading(2, sheet.name);
  if (sheet.cells.empty()) return;
  // Positions of the rows and columns that hold something, renumbered densely.
  std::map<std::size_t, std::size_t> rows;
  std::set<std::size_t> used_columns;
  for (const auto& [at, text] : sheet.cells) {
    rows.emplace(at.first, 0);
    used_columns.insert(at.second);
  }
  std::map<std::size_t, std::size_t> columns;
  // The set is in ascending order and size() is read before each insert, so columns 2 and 7 become
  // 0 and 1.
  for (const std::size_t c : used_columns) columns.emplace(c, columns.size());
  std::size_t index = 0;
  for (auto& [row, dense] : rows) dense = index++;
  // Gaps between used positions stay empty strings, so every row is as wide as the widest.
  std::vector<std::vector<std::string>> grid(rows.size(), std::vector<std::string>(columns.size()));
  for (const auto& [at, text] : sheet.cells) grid[rows[at.first]][columns[at.second]] = text;
  out.table(grid);
}

}  // namespace scrivlane::imports
