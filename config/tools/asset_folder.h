#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What the asset packer and its tests share: reading a folder of front-end files and hashing.
namespace scrivlane::config {

struct FolderFile {
  std::string url_path;  // "/assets/x.js"
  std::string bytes;
};

// Every regular file below `root`, sorted by URL path.
std::vector<FolderFile> read_asset_folder(const std::filesystem::path& root);

// The content security policy's hash source for some bytes: 'sha256-<Base64 of the SHA-256 digest>'.
std::string sha256_token(std::string_view bytes);

// A digest of the files' paths and contents: it changes whenever the folder does.
std::string folder_fingerprint(const std::vector<FolderFile>& files);

}  // namespace scrivlane::config
