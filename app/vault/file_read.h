#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include "core/result.h"

namespace scrivlane::vault {

// The whole content of a regular file; a file larger than `limit` bytes is refused with EFBIG
// before anything is read.
Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path,
                                                     std::size_t limit = std::numeric_limits<std::size_t>::max());

}  // namespace scrivlane::vault
