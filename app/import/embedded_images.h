#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace scrivlane::imports {

// Every picture of converted Markdown that is a data URL (the pictures inside a docx, odt or epub,
// and a web page's data images) stored in root/images the way a dropped image is stored (its kind
// from the declared type, the 16 MiB cap, the content test, the paste-{stamp} names) and linked by
// its path relative to the root. A picture the workspace cannot keep (a Windows metafile, a TIFF, a
// file that is not what it says) leaves its description in its place, and a warning in the log.
// A picture repeated in the document is stored once.
std::string store_embedded_images(const std::filesystem::path& root, std::string_view markdown,
                                  std::int64_t unix_seconds);

}  // namespace scrivlane::imports
