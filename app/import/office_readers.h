#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// Our own readers of the zipped Office and OpenDocument formats that pandoc does not read. Each
// returns Markdown: one "##" heading per sheet or slide, pipe tables for cells, bullet lists for
// slide outlines, cell text as the document shows it. Packages are read under the caps of
// zip_package.h and sheet_grid.h; broken, encrypted and oversized files fail with a displayable text.
Result<std::string, std::string> read_xlsx(std::string_view bytes);  // xlsx, xlsm
Result<std::string, std::string> read_pptx(std::string_view bytes);  // pptx, pptm, ppsx, ppsm
Result<std::string, std::string> read_ods(std::string_view bytes);
Result<std::string, std::string> read_odp(std::string_view bytes);
// The legacy binary PowerPoint formats (ppt, pps, pot), from their compound file.
Result<std::string, std::string> read_ppt(std::string_view bytes);

}  // namespace scrivlane::imports
