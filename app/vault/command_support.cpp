#include "app/vault/command_support.h"

#include <sys/stat.h>

#include "app/vault/paths.h"
#include "app/vault/workspace_root.h"
#include "base/json_value.h"

namespace scrivlane::vault {

CommandReply path_reply(const std::filesystem::path& path) {
  return json_reply(json::Value(path.native()));
}

namespace {

bool has_type(const std::filesystem::path& path, mode_t type) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

}  // namespace

bool is_folder(const std::filesystem::path& path) {
  return has_type(path, S_IFDIR);
}

bool is_regular_file(const std::filesystem::path& path) {
  return has_type(path, S_IFREG);
}

Result<std::filesystem::path, std::error_code> move_with_sessions(Shared<session::Sessions>& shared,
                                                                  const std::filesystem::path& from,
                                                                  const std::filesystem::path& folder,
                                                                  const NameSequence& names,
                                                                  const std::optional<std::filesystem::path>& own) {
  auto sessions = shared.lock();
  auto moved = rename_to_free(from, folder, names, own);
  if (moved && !same_path(*moved, from)) sessions->rekey_folder(from, *moved);
  return moved;
}

std::optional<std::filesystem::path> dest_folder(const std::filesystem::path& root, std::string_view dest) {
  const auto rel = clean_rel_dir(dest);
  if (!rel) return std::nullopt;
  return rel->empty() ? root : root / *rel;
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
