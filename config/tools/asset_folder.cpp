/*
 * Reads every regular file below a root into memory, keyed by a URL path of "/" plus its relative
 * path with forward slashes, and hashes content with GLib's SHA-256. sha256_token yields a content
 * security policy hash source, and folder_fingerprint applies it to the whole sorted list to give
 * one token for the folder.
 */
#include "config/tools/asset_folder.h"

#include <glib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace scrivlane::config {

namespace fs = std::filesystem;

std::vector<FolderFile> read_asset_folder(const fs::path& root) {
  std::vector<FolderFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    files.push_back({"/" + fs::relative(entry.path(), root).generic_string(), bytes.str()});
  }
  // Sorting by URL path makes the list, and so the fingerprint, independent of the order the
  // directory iterator yields entries.
  std::ranges::sort(files, {}, &FolderFile::url_path);
  return files;
}

std::string sha256_token(std::string_view bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string token = std::string("'sha256-") + base64 + "'";
  g_free(base64);
  return token;
}

std::string folder_fingerprint(const std::vector<FolderFile>& files) {
  std::string all;
  for (const FolderFile& file : files) {
    // NUL separators and the byte count keep different splits apart: "/a" with "bc" and "/ab" with
    // "c" give different strings.
    all += file.url_path + '\0' + std::to_string(file.bytes.size()) + '\0' + file.bytes;
  }
  return sha256_token(all);
}

}  // namespace scrivlane::config
