#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The front end's files, compressed at build time. The definitions are generated from the front end's
// build output by config/tools/pack_assets.
namespace scrivlane::config {

struct EmbeddedAsset {
  std::string_view path;    // URL path, beginning with "/"
  std::string_view brotli;  // raw Brotli stream of the file's bytes
  std::size_t size = 0;     // uncompressed length
};

struct EmbeddedPage {
  std::string_view path;
  std::span<const std::string_view> inline_script_hashes;
};

std::span<const EmbeddedAsset> embedded_assets();
// A digest of the packed folder (config/tools/asset_folder.h), to tell whether it changed since.
std::string_view embedded_fingerprint();
// 'sha256-…' tokens of every script asset, for the pages' script sources.
std::span<const std::string_view> embedded_script_hashes();
std::span<const EmbeddedPage> embedded_pages();

}  // namespace scrivlane::config
