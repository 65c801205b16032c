// OpenDocument spreadsheets: the shown text of each cell (its paragraphs), sheets in order. Repeat
// attributes are counted before anything is expanded: empty cells and rows repeated to the sheet's
// end (as every office suite writes them) cost nothing, and repeated text counts every copy
// against the cell budget.
#include <algorithm>

#include "app/import/odf_text.h"
#include "app/import/office_readers.h"
#include "app/import/ooxml_package.h"
#include "app/import/sheet_grid.h"

namespace scrivlane::imports {
namespace {

constexpr std::string_view kKind = "ods";
// Positions beyond this lie outside any sheet an office suite opens.
constexpr std::size_t kMaxPosition = 1u << 24;

std::size_t repeat(const pugi::xml_node& node, const char* attribute) {
  return std::clamp<std::size_t>(node.attribute(attribute).as_ullong(1), 1, kMaxPosition);
}

Status<std::string> read_row(const pugi::xml_node& row, std::size_t row_index, std::size_t rows, CellBudget& budget,
                             Sheet& sheet) {
  std::size_t column = 0;
  for (pugi::xml_node cell : row.children()) {
    const std::string_view name = local_name(cell);
    if (name != "table-cell" && name != "covered-table-cell") continue;
    const std::size_t copies = repeat(cell, "table:number-columns-repeated");
    std::string text = odf_block_text(cell);
    if (text.empty()) text = cell.attribute("office:value").value();
    if (!text.empty()) {
      if (copies > kMaxCells || rows > kMaxCells) return Err{too_many_cells_message()};
      if (auto taken = budget.take(copies * rows); !taken) return Err{std::move(taken).error()};
      for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < copies; ++c) sheet.cells[{row_index + r, column + c}] = text;
      }
    }
    column = std::min(column + copies, kMaxPosition);
  }
  return Unit{};
}

// Rows may sit inside header-row and row-group elements.
Status<std::string> read_rows(const pugi::xml_node& parent, std::size_t& row_index, CellBudget& budget, Sheet& sheet) {
  for (pugi::xml_node node : parent.children()) {
    const std::string_view name = local_name(node);
    if (name == "table-row") {
      const std::size_t rows = repeat(node, "table:number-rows-repeated");
      if (auto read = read_row(node, row_index, rows, budget, sheet); !read) return read;
      row_index = std::min(row_index + rows, kMaxPosition);
    } else if (name == "table-header-rows" || name == "table-rows" || name == "table-row-group") {
      if (auto read = read_rows(node, row_index, budget, sheet); !read) return read;
    }
  }
  return Unit{};
}

}  // namespace

Result<std::string, std::string> read_ods(std::string_view bytes) {
  auto package = ZipPackage::open(bytes, kKind);
  if (!package) return Err{std::move(package).error()};
  auto content = parse_part(*package, "content.xml", kKind);
  if (!content) return Err{std::move(content).error()};
  const pugi::xml_node spreadsheet = descendant_named(**content, "spreadsheet");
  MarkdownWriter out;
  CellBudget budget;
  for (pugi::xml_node table : spreadsheet.children()) {
    if (local_name(table) != "table") continue;
    Sheet sheet{table.attribute("table:name").value(), {}};
    std::size_t row_index = 0;
    if (auto read = read_rows(table, row_index, budget, sheet); !read) return Err{std::move(read).error()};
    write_sheet(out, sheet);
  }
  return out.take();
}

}  // namespace scrivlane::imports
