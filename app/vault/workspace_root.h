#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/vault/vault_error.h"
#include "base/result.h"

namespace scrivlane::vault {

// The record of workspace.json: {"version":1,"path":"/home/me/notes"}. Version 0 marks a file
// from before versioning.
struct WorkspaceConfig {
  std::uint32_t version = 1;
  std::string path;
};

// The user's documents folder: XDG_DOCUMENTS_DIR when it is absolute, else the entry of
// user-dirs.dirs in the XDG configuration folder, else ~/Documents.
Result<std::filesystem::path, std::string> documents_dir();
// The documents folder joined with "scrivlane": the root until the user picks another one.
Result<std::filesystem::path, VaultError> default_root();

// workspace.json in the application-data folder, or the folder resolver's error.
Result<std::filesystem::path, std::string> workspace_config_path();

// Stores {"version":1,"path":root}, creating the application-data folder when needed.
Status<VaultError> save_workspace_config(const std::filesystem::path& root);

// The workspace root, resolved afresh on every call: the stored path as it is, or the default
// root when there is no usable workspace.json (a file that does not parse is logged as a warning).
// A version-0 file is rewritten as version 1.
Result<std::filesystem::path, VaultError> workspace_root();

}  // namespace scrivlane::vault
