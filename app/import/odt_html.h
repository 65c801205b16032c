#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// OpenDocument text as HTML for pandoc's HTML reader. pandoc 2.17's ODT reader drops a table's
// header rows (which office suites always write as <table:table-header-rows>) and lists inside cells,
// and reads quotations and preformatted text as plain paragraphs; this keeps them: headings, lists
// (numbered or not, nested), tables with their header rows and spans, block quotes, code blocks,
// bold, italic and code spans, links, footnotes (as spans of class "scrivlane-note", which a filter
// makes footnotes) and pictures as data URLs. Fails with a displayable text for a broken package.
Result<std::string, std::string> odt_as_html(std::string_view bytes);

}  // namespace scrivlane::imports
