// Presentations in Office Open XML: per slide its title as a heading, then its text in the order of
// the shapes (groups included): outline placeholders as bullet lists by level, text boxes as
// paragraphs (or bullets where they carry a bullet), numbered paragraphs as numbered lists, tables as
// pipe tables. Speaker notes are left out.
#include <vector>

#include "app/import/markdown_writer.h"
#include "app/import/office_readers.h"
#include "app/import/ooxml_package.h"

namespace scrivlane::imports {
namespace {

// The format name given to the package and part readers; it is passed along with every open and
// parse.
constexpr std::string_view kKind = "pptx";

// Joins the <t> text of each run and field in order. A line break becomes one space, and other
// children add nothing, so run "Growth", br, run "plan" gives "Growth plan".
std::string paragraph_text(const pugi::xml_node& paragraph) {
  std::string out;
  for (pugi::xml_node node : paragraph.children()) {
    const std::string_view name = local_name(node);
    if (name == "r" || name == "fld") out += child_named(node, "t").text().get();
    else if (name == "br") out += ' ';
  }
  return out;
}

// An ordinary text box has no ph element and gets "", which is neither a title nor an outline
// placeholder.
std::string_view placeholder_type(const pugi::xml_node& shape) {
  const pugi::xml_node ph = descendant_named(child_named(shape, "nvSpPr"), "ph");
  if (!ph) return "";
  const std::string_view type = ph.attribute("type").value();
  return type.empty() ? "body" : type;  // a placeholder without a type is the content placeholder
}

bool is_title(std::string_view placeholder) {
  return placeholder == "title" || placeholder == "ctrTitle";
}

void write_text_body(MarkdownWriter& out, const pugi::xml_node& body, bool outline) {
  for (pugi::xml_node paragraph : body.children()) {
    if (local_name(paragraph) != "p") continue;
    const std::string text = paragraph_text(paragraph);
    const pugi::xml_node properties = child_named(paragraph, "pPr");
    const int level = properties.attribute("lvl").as_int();
    const pugi::xml_node numbering = child_named(properties, "buAutoNum");
    // In body or obj placeholders every paragraph is a bullet unless it says buNone; elsewhere
    // only an explicit buChar makes one. buAutoNum is checked first and wins over both. A missing
    // lvl reads as level 0, and a missing startAt as 1.
    const bool bulleted = (outline && !child_named(properties, "buNone")) || child_named(properties, "buChar");
    if (numbering) out.numbered(level, text, numbering.attribute("startAt").as_int(1));
    else if (bulleted) out.bullet(level, text);
    else out.paragraph(text);
  }
}

// Each row keeps as many cells as its tc elements, and a cell's non-empty paragraphs are joined by
// single spaces: "a", "", "b" gives "a b".
void write_table(MarkdownWriter& out, const pugi::xml_node& table) {
  std::vector<std::vector<std::string>> rows;
  for (pugi::xml_node row : table.children()) {
    if (local_name(row) != "tr") continue;
    auto& cells = rows.emplace_back();
    for (pugi::xml_node cell : row.children()) {
      if (local_name(cell) != "tc") continue;
      std::string text;
      for (pugi::xml_node paragraph : child_named(cell, "txBody").children()) {
        if (local_name(paragraph) != "p") continue;
        const std::string line = paragraph_text(paragraph);
        if (!line.empty()) text += (text.empty() ? "" : " ") + line;
      }
      cells.push_back(std::move(text));
    }
  }
  out.table(rows);
}

// Recursing into grpSp keeps grouped shapes in the order they appear in the tree. Title shapes are
// skipped because slide_title has already written them as the heading, and a graphic frame without
// a tbl adds nothing.
void write_shapes(MarkdownWriter& out, const pugi::xml_node& tree) {
  for (pugi::xml_node shape : tree.children()) {
    const std::string_view name = local_name(shape);
    if (name == "sp") {
      const std::string_view placeholder = placeholder_type(shape);
      if (is_title(placeholder)) continue;
      const bool outline = placeholder == "body" || placeholder == "obj";
      write_text_body(out, child_named(shape, "txBody"), outline);
    } else if (name == "grpSp") {
      write_shapes(out, shape);
    } else if (name == "graphicFrame") {
      if (const pugi::xml_node table = descendant_named(shape, "tbl")) write_table(out, table);
    }
  }
}

// Only top-level shapes are searched, so a title inside a group is not found. The first title
// shape is used even when it is empty; the caller then falls back to the slide number.
std::string slide_title(const pugi::xml_node& tree) {
  for (pugi::xml_node shape : tree.children()) {
    if (local_name(shape) != "sp" || !is_title(placeholder_type(shape))) continue;
    std::string title;
    for (pugi::xml_node paragraph : child_named(shape, "txBody").children()) {
      if (local_name(paragraph) != "p") continue;
      const std::string line = paragraph_text(paragraph);
      if (!line.empty()) title += (title.empty() ? "" : " ") + line;
    }
    return title;
  }
  return {};
}

}  // namespace

Result<std::string, std::string> read_pptx(std::string_view bytes) {
  auto package = ZipPackage::open(bytes, kKind);
  if (!package) return Err{std::move(package).error()};
  const std::string presentation_part = "ppt/presentation.xml";
  auto presentation = parse_part(*package, presentation_part, kKind);
  if (!presentation) return Err{std::move(presentation).error()};
  const auto relationships = part_relationships(*package, presentation_part);

  MarkdownWriter out;
  std::size_t number = 0;
  // Slides follow the order of sldIdLst. An id whose relationship is missing is skipped, but a
  // slide part that fails to parse fails the whole import.
  for (pugi::xml_node id : child_named(child_named(**presentation, "presentation"), "sldIdLst").children()) {
    const auto target = relationships.find(std::string(relationship_id(id)));
    if (target == relationships.end()) continue;
    auto slide = parse_part(*package, target->second, kKind);
    if (!slide) return Err{std::move(slide).error()};
    // The count goes up only for slides that were read: with ids A, B (no relationship) and C, A
    // is slide 1 and C is slide 2.
    ++number;
    const pugi::xml_node tree = child_named(child_named(child_named(**slide, "sld"), "cSld"), "spTree");
    const std::string title = slide_title(tree);
    out.heading(2, title.empty() ? "幻灯片 " + std::to_string(number) : title);
    write_shapes(out, tree);
  }
  return out.take();
}

}  // namespace scrivlane::imports
