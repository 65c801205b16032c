#pragma once

#include <string>

#include <pugixml.hpp>

namespace scrivlane::imports {

// The text of an OpenDocument paragraph or heading as shown: spans and links inline, <text:s c=n>
// as n spaces (at most 1,000, whatever the file claims), tabs and line breaks as spaces; notes and
// annotations left out.
std::string odf_paragraph_text(const pugi::xml_node& paragraph);

// The paragraphs of an element (a cell, a text box), joined with spaces.
std::string odf_block_text(const pugi::xml_node& element);

}  // namespace scrivlane::imports
