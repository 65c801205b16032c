// OpenDocument presentations: per page its title frame as a heading, then the text of its frames
// and shapes in order (groups included): lists as bullet lists by level, other paragraphs as
// paragraphs, tables as pipe tables. Speaker notes are left out.
#include <vector>

#include "app/import/markdown_writer.h"
#include "app/import/odf_text.h"
#include "app/import/office_readers.h"
#include "app/import/ooxml_package.h"

namespace scrivlane::imports {
namespace {

// The kind name handed to ZipPackage::open and parse_part for this format.
constexpr std::string_view kKind = "odp";

// Each paragraph or heading in an item becomes one bullet at level, and a nested list inside an
// item goes one level deeper. So a list nested three deep gives bullets at levels 0, 1 and 2.
// Other children of an item are skipped.
void write_list(MarkdownWriter& out, const pugi::xml_node& list, int level) {
  for (pugi::xml_node item : list.children()) {
    if (local_name(item) != "list-item" && local_name(item) != "list-header") continue;
    for (pugi::xml_node node : item.children()) {
      const std::string_view name = local_name(node);
      if (name == "p" || name == "h") out.bullet(level, odf_paragraph_text(node));
      else if (name == "list") write_list(out, node, level + 1);
    }
  }
}

// One row of texts per table-row. Covered cells are kept as cells so that later cells stay in
// their columns. The first row becomes the header in MarkdownWriter::table.
void write_table(MarkdownWriter& out, const pugi::xml_node& table) {
  std::vector<std::vector<std::string>> rows;
  for (pugi::xml_node row : table.children()) {
    if (local_name(row) != "table-row") continue;
    auto& cells = rows.emplace_back();
    for (pugi::xml_node cell : row.children()) {
      if (local_name(cell) == "table-cell" || local_name(cell) == "covered-table-cell") cells.push_back(odf_block_text(cell));
    }
  }
  out.table(rows);
}

void write_text(MarkdownWriter& out, const pugi::xml_node& box) {
  for (pugi::xml_node node : box.children()) {
    const std::string_view name = local_name(node);
    if (name == "p" || name == "h") out.paragraph(odf_paragraph_text(node));
    else if (name == "list") write_list(out, node, 0);
  }
}

// Title frames are skipped because read_odp has already written their text as the page heading.
// Groups are walked recursively, so the shapes inside them keep their place in the order.
void write_shapes(MarkdownWriter& out, const pugi::xml_node& parent) {
  for (pugi::xml_node shape : parent.children()) {
    const std::string_view name = local_name(shape);
    if (name == "frame") {
      if (std::string_view(shape.attribute("presentation:class").value()) == "title") continue;
      for (pugi::xml_node inner : shape.children()) {
        if (local_name(inner) == "text-box") write_text(out, inner);
        else if (local_name(inner) == "table") write_table(out, inner);
      }
    } else if (name == "g") {
      write_shapes(out, shape);
    } else if (name == "custom-shape" || name == "rect" || name == "ellipse" || name == "polygon") {
      write_text(out, shape);
    }
  }
}

// The text of the first frame whose presentation class is "title", or empty when the page has
// none.
std::string page_title(const pugi::xml_node& page) {
  for (pugi::xml_node frame : page.children()) {
    if (local_name(frame) == "frame" && std::string_view(frame.attribute("presentation:class").value()) == "title") {
      return odf_block_text(child_named(frame, "text-box"));
    }
  }
  return {};
}

}  // namespace

Result<std::string, std::string> read_odp(std::string_view bytes) {
  auto package = ZipPackage::open(bytes, kKind);
  if (!package) return Err{std::move(package).error()};
  auto content = parse_part(*package, "content.xml", kKind);
  if (!content) return Err{std::move(content).error()};
  MarkdownWriter out;
  std::size_t number = 0;
  for (pugi::xml_node page : descendant_named(**content, "presentation").children()) {
    if (local_name(page) != "page") continue;
    // Pages are numbered from 1, counting only page elements. A page without title text gets a
    // level-2 heading made from a fixed label and that number.
    ++number;
    const std::string title = page_title(page);
    out.heading(2, title.empty() ? "幻灯片 " + std::to_string(number) : title);
    write_shapes(out, page);
  }
  return out.take();
}

}  // namespace scrivlane::imports
