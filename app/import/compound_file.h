#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::imports {

// One stream of a legacy Office compound file (the container of doc, xls and ppt), by its name in the
// root storage ("PowerPoint Document"). Sector chains are followed with every step checked, so a
// loop or an index past the end fails instead of running on. Fails with a displayable text.
Result<std::string, std::string> compound_file_stream(std::string_view file, std::u16string_view name);

}  // namespace scrivlane::imports
