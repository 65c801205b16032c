#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "config/embedded_assets.h"

namespace scrivlane::config {

struct AssetTable {
  std::unordered_map<std::string_view, EmbeddedAsset> entries;
  std::vector<std::string_view> script_hashes;
  std::unordered_map<std::string_view, std::vector<std::string_view>> page_hashes;
};

AssetTable build_asset_table();

// The uncompressed bytes of the asset at a URL path, or nothing when the table has no such path.
// A stream that does not decompress to the recorded size is an error.
std::optional<Result<std::string, std::string>> asset_bytes(const AssetTable& table, std::string_view path);

Result<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size);

// The Content-Type of a path by its extension; text types carry their charset.
std::string_view content_type_for(std::string_view path);

}  // namespace scrivlane::config
