/*
 * Extracts the readable text of OpenDocument paragraphs. append_text walks a paragraph's children
 * recursively, keeping character data and turning spacing elements into spaces. odf_block_text
 * gathers paragraphs and headings, descending through lists, list items and sections, into one
 * space-joined line.
 */
#include "app/import/odf_text.h"

#include <algorithm>

#include "app/import/ooxml_package.h"

namespace scrivlane::imports {
namespace {

void append_text(std::string& out, const pugi::xml_node& node) {
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += child.value();
      continue;
    }
    const std::string_view name = local_name(child);
    // A missing count means one space, and the count is capped at 1000.
    if (name == "s") out.append(std::min<std::size_t>(child.attribute("text:c").as_uint(1), 1000), ' ');
    else if (name == "tab" || name == "line-break") out += ' ';
    else if (name == "note" || name == "annotation" || name == "bookmark-ref" || name == "soft-page-break") continue;
    else append_text(out, child);
  }
}

}  // namespace

std::string odf_paragraph_text(const pugi::xml_node& paragraph) {
  std::string out;
  append_text(out, paragraph);
  return out;
}

std::string odf_block_text(const pugi::xml_node& element) {
  std::string out;
  for (pugi::xml_node node : element.children()) {
    const std::string_view name = local_name(node);
    std::string text;
    if (name == "p" || name == "h") text = odf_paragraph_text(node);
    else if (name == "list" || name == "list-item" || name == "section") text = odf_block_text(node);
    // Empty paragraphs add nothing, so no double spaces appear between the others.
    if (!text.empty()) out += (out.empty() ? "" : " ") + text;
  }
  return out;
}

}  // namespace scrivlane::imports
