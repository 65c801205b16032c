/*
 * Turns the generated embedded-asset arrays into lookup tables and serves their bytes.
 * build_asset_table indexes the assets by URL path and collects the shared and per-page script
 * hashes. asset_bytes finds an entry and Brotli-decompresses it anew on every call, with no cache.
 * The map keys are views of the embedded entries' paths, not copies. content_type_for maps a
 * path's extension to a MIME type.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace scrivlane::config {

AssetTable build_asset_table() {
  AssetTable table;
  // emplace keeps the first asset when two share a path.
  for (const EmbeddedAsset& asset : embedded_assets()) table.entries.emplace(asset.path, asset);
  const auto hashes = embedded_script_hashes();
  table.script_hashes.assign(hashes.begin(), hashes.end());
  for (const EmbeddedPage& page : embedded_pages()) {
    // Each page's inline-script hashes are kept apart from the shared list; page_policy joins the
    // two per page.
    table.page_hashes.emplace(page.path, std::vector<std::string_view>(page.inline_script_hashes.begin(),
                                                                       page.inline_script_hashes.end()));
  }
  return table;
}

Result<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t expected_size) {
  // The output is sized to the recorded length up front, so a stream that would decode to more
  // does not fit and fails.
  std::string out(expected_size, '\0');
  std::size_t out_size = expected_size;
  const auto status = BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const uint8_t*>(compressed.data()),
                                              &out_size, reinterpret_cast<uint8_t*>(out.data()));
  // Both checks are needed: a truncated stream fails on status, while a complete stream that is
  // shorter than recorded succeeds but leaves out_size smaller, as with size + 1 in the tests.
  if (status != BROTLI_DECODER_RESULT_SUCCESS || out_size != expected_size) {
    return Err{std::string("embedded asset is damaged")};
  }
  return out;
}

std::optional<Result<std::string, std::string>> asset_bytes(const AssetTable& table, std::string_view path) {
  const auto it = table.entries.find(path);
  if (it == table.entries.end()) return std::nullopt;
  return brotli_decompress(it->second.brotli, it->second.size);
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json; charset=utf-8"},
      {".svg", "image/svg+xml; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
  }};
  // Matching is by case-sensitive suffix: /a.PNG falls through to application/octet-stream, as
  // does /LICENSE with no extension.
  for (const auto& [extension, type] : types) {
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace scrivlane::config
