#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// The text of a PDF as Markdown paragraphs, through poppler: lines of a page are joined into
// paragraphs where the gap between them is no wider than the line spacing, and a page break ends
// a paragraph. Fails for a damaged or encrypted file, and for one with no text layer (a scan).
// Runs poppler in this process: the import calls it through scrivlane-pdf-text (see pdf_convert.h).
Result<std::string, std::string> pdf_to_markdown(std::string_view bytes);

}  // namespace scrivlane::imports
