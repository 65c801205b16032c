#include "app/vault/command_support.h"

#include "app/lib/json_value.h"
#include "app/vault/workspace_root.h"

namespace scrivlane::vault {

CommandReply path_reply(const std::filesystem::path& path) {
  return json_reply(json::Value(path.native()));
}

std::error_code create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return error;
}

Result<std::filesystem::path, VaultError> ensure_root() {
  auto root = workspace_root();
  if (!root) return root;
  if (const std::error_code error = create_folders(*root)) return Err{VaultError{VaultError::Kind::ReadDir, error.message()}};
  return root;
}

}  // namespace scrivlane::vault
