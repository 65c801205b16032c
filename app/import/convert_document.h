#pragma once

#include <string>
#include <string_view>

#include "app/import/formats.h"
#include "base/result.h"

namespace scrivlane::imports {

// Documents to Markdown: the file's bytes in the format its extension named. Spreadsheets are told
// apart by their bytes (a zip package, or a legacy compound file). An empty result is a failure:
// a conversion never yields an empty note. Errors are displayable texts; where a converter names the
// file it read, they name `name`, the user's file.
Result<std::string, std::string> convert_document(std::string_view bytes, DocumentFormat format, std::string_view name);

// HTML to Markdown: the decoded text of a whole HTML document.
Result<std::string, std::string> convert_html(std::string_view text);

}  // namespace scrivlane::imports
