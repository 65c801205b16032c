#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// PDF text through the helper scrivlane-pdf-text (the PDF on standard input, Markdown out, a
// message and exit code 1 on failure), run like every outside converter: poppler meeting a hostile
// file can loop or crash, and then only the helper does.
Result<std::string, std::string> convert_pdf(std::string_view bytes);

}  // namespace scrivlane::imports
