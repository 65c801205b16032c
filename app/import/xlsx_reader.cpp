// Workbooks in Office Open XML: the sheets in workbook order, each cell's cached value as its number
// format shows it (formulas are not recalculated).
#include <cstdlib>
#include <optional>
#include <vector>

#include "app/import/number_format.h"
#include "app/import/office_readers.h"
#include "app/import/ooxml_package.h"
#include "app/import/sheet_grid.h"

namespace scrivlane::imports {
namespace {

// Passed to every package and part call so their error texts name the xlsx kind.
constexpr std::string_view kKind = "xlsx";

// All text of a shared or inline string, rich runs joined, phonetic hints left out.
std::string string_item_text(const pugi::xml_node& item) {
  // Only direct t children and the t of each r run count; any other child adds nothing.
  std::string out;
  for (pugi::xml_node node : item.children()) {
    const std::string_view name = local_name(node);
    if (name == "t") out += node.text().get();
    else if (name == "r") out += child_named(node, "t").text().get();
  }
  return out;
}

// Indexed by a cell's s attribute, in cellXfs order.
struct Styles {
  std::vector<std::string> cell_formats;  // the format code of each cellXfs entry
};

Result<Styles, std::string> read_styles(ZipPackage& package, const std::string& part) {
  Styles styles;
  // A workbook without a styles part yields no formats, which makes every number fall back to
  // General in cell_text.
  if (part.empty() || !package.has(part)) return styles;
  auto document = parse_part(package, part, kKind);
  if (!document) return Err{std::move(document).error()};
  const pugi::xml_node sheet_styles = child_named(**document, "styleSheet");
  std::map<unsigned, std::string> custom;
  for (pugi::xml_node format : child_named(sheet_styles, "numFmts").children()) {
    // Custom codes are keyed by id; a later entry with the same id replaces an earlier one.
    custom[format.attribute("numFmtId").as_uint()] = format.attribute("formatCode").value();
  }
  for (pugi::xml_node xf : child_named(sheet_styles, "cellXfs").children()) {
    // An xf without numFmtId reads as id 0. An id with a custom code uses that code, as 164 does
    // in the tests; any other id goes to builtin_number_format.
    const unsigned id = xf.attribute("numFmtId").as_uint();
    const auto found = custom.find(id);
    styles.cell_formats.push_back(found != custom.end() ? found->second : std::string(builtin_number_format(id)));
  }
  return styles;
}

// "BC12" -> column 54 from 0; none for a reference without letters.
std::optional<std::size_t> column_of(std::string_view reference) {
  // Letters count case-insensitively in base 26, with A as 1, and stop at the first non-letter: BC
  // gives 2*26+3 = 55, minus 1 is 54. More than three letters is refused, so ZZZ, 18277, is the
  // largest column.
  std::size_t column = 0, letters = 0;
  for (const char c : reference) {
    if (c >= 'A' && c <= 'Z') column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
    else if (c >= 'a' && c <= 'z') column = column * 26 + static_cast<std::size_t>(c - 'a' + 1);
    else break;
    if (++letters > 3) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  return column - 1;
}

// Read once from the workbook-level parts and shared by every sheet.
struct Workbook {
  std::vector<std::string> shared_strings;
  Styles styles;
  // Chooses the date epoch that format_number uses for date codes.
  bool date1904 = false;
};

std::string cell_text(const pugi::xml_node& cell, const Workbook& book) {
  const std::string_view type = cell.attribute("t").value();
  const pugi::xml_node value = child_named(cell, "v");
  // Checked before the v lookup, since an inline string carries its text in is, not v.
  if (type == "inlineStr") return string_item_text(child_named(cell, "is"));
  if (!value) return {};
  const std::string_view raw = value.text().get();
  if (type == "s") {
    // A non-numeric index defaults to the list size and so yields empty text, as does any index
    // past the end.
    const std::size_t index = value.text().as_ullong(book.shared_strings.size());
    return index < book.shared_strings.size() ? book.shared_strings[index] : std::string();
  }
  if (type == "str" || type == "e") return std::string(raw);
  if (type == "b") return raw == "1" ? "TRUE" : "FALSE";
  char* end = nullptr;
  const std::string number(raw);
  // Only input that strtod cannot begin to parse is returned as written; parsed numbers go through
  // the cell's format.
  const double parsed = std::strtod(number.c_str(), &end);
  if (end == number.c_str()) return number;
  const std::size_t style = cell.attribute("s").as_uint();
  // Both arms are views: a std::string arm would make the whole expression a temporary the view outlives.
  const std::string_view code =
      style < book.styles.cell_formats.size() ? std::string_view(book.styles.cell_formats[style]) : std::string_view("General");
  return format_number(parsed, code, book.date1904);
}

Status<std::string> read_sheet(ZipPackage& package, const std::string& part, const Workbook& book, CellBudget& budget,
                               Sheet& sheet) {
  auto document = parse_part(package, part, kKind);
  if (!document) return Err{std::move(document).error()};
  const pugi::xml_node data = child_named(child_named(**document, "worksheet"), "sheetData");
  std::size_t next_row = 0;
  for (pugi::xml_node row : data.children()) {
    if (local_name(row) != "row") continue;
    // The r attributes are 1-based. A row or cell without one takes the place after the previous
    // one, so a row r=3 followed by an unnumbered row lands at indexes 2 and 3.
    const std::size_t row_index = row.attribute("r") ? row.attribute("r").as_ullong() - 1 : next_row;
    next_row = row_index + 1;
    std::size_t next_column = 0;
    for (pugi::xml_node cell : row.children()) {
      if (local_name(cell) != "c") continue;
      const auto column = column_of(cell.attribute("r").value());
      const std::size_t column_index = column ? *column : next_column;
      next_column = column_index + 1;
      std::string text = cell_text(cell, book);
      // Empty cells are skipped and take nothing from the budget.
      if (text.empty()) continue;
      // The budget is charged before the cell is stored, and running out ends the whole import
      // with that error. A later cell at the same coordinates overwrites an earlier one.
      if (auto taken = budget.take(); !taken) return Err{std::move(taken).error()};
      sheet.cells[{row_index, column_index}] = std::move(text);
    }
  }
  return Unit{};
}

}  // namespace

Result<std::string, std::string> read_xlsx(std::string_view bytes) {
  auto package = ZipPackage::open(bytes, kKind);
  if (!package) return Err{std::move(package).error()};
  const std::string workbook_part = "xl/workbook.xml";
  auto document = parse_part(*package, workbook_part, kKind);
  if (!document) return Err{std::move(document).error()};
  const auto relationships = part_relationships(*package, workbook_part);

  Workbook book;
  const pugi::xml_node workbook = child_named(**document, "workbook");
  book.date1904 = child_named(workbook, "workbookPr").attribute("date1904").as_bool();
  const std::string strings_part = "xl/sharedStrings.xml", styles_part = "xl/styles.xml";
  // Shared strings and styles are read before any sheet because cell_text resolves both. A missing
  // strings part is allowed; a broken one fails the import.
  if (package->has(strings_part)) {
    auto strings = parse_part(*package, strings_part, kKind);
    if (!strings) return Err{std::move(strings).error()};
    for (pugi::xml_node item : child_named(**strings, "sst").children()) {
      if (local_name(item) == "si") book.shared_strings.push_back(string_item_text(item));
    }
  }
  auto styles = read_styles(*package, styles_part);
  if (!styles) return Err{std::move(styles).error()};
  book.styles = std::move(*styles);

  MarkdownWriter out;
  // One budget spans all sheets, so the cell limit applies to the workbook as a whole.
  CellBudget budget;
  for (pugi::xml_node entry : child_named(workbook, "sheets").children()) {
    const std::string_view state = entry.attribute("state").value();
    // Hidden sheets, and entries whose relationship id has no target, are skipped without error;
    // the rest are written in workbook order.
    if (state == "hidden" || state == "veryHidden") continue;
    const auto target = relationships.find(std::string(relationship_id(entry)));
    if (target == relationships.end()) continue;
    Sheet sheet{entry.attribute("name").value(), {}};
    if (auto read = read_sheet(*package, target->second, book, budget, sheet); !read) return Err{std::move(read).error()};
    write_sheet(out, sheet);
  }
  return out.take();
}

}  // namespace scrivlane::imports
