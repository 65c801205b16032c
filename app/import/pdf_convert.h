#pragma once

#include <string>
#include <string_view>

#include "app/import/child_process.h"
#include "base/result.h"

namespace scrivlane::imports {

// PDF text through the helper scrivlane-pdf-text (the PDF on standard input, Markdown out, a
// message and exit code 1 on failure), run like every outside converter: poppler meeting a hostile
// file can loop or crash, and then only the helper does.
Result<std::string, std::string> convert_pdf(std::string_view bytes, const ChildLimits& limits = {});

// Where the helper is: beside the running executable, else where the build put it.
std::string pdf_helper_path();

}  // namespace scrivlane::imports
