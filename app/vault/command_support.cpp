/*
 * Holds helpers shared by the workspace commands: path replies as JSON strings, folder creation,
 * making sure the root exists, refusing names that hold NUL bytes, and renaming an entry while its
 * open sessions move with it.
 */
#include "app/vault/command_support.h"

#include "app/vault/paths.h"
#include "app/vault/workspace_root.h"
#include "base/file.h"
#include "base/json_value.h"

namespace scrivlane::vault {

CommandReply path_reply(const std::filesystem::path& path) {
  // native() hands the path's own characters to the JSON string.
  return json_reply(json::Value(path.native()));
}

Result<std::filesystem::path, std::error_code> move_with_sessions(Shared<session::Sessions>& shared, const Entry& entry,
                                                                  const std::filesystem::path& from, const Folder& to,
                                                                  const NameSequence& names,
                                                                  const std::optional<std::string>& own) {
  // The lock is held across both the rename and the rekey, so no document command can see one
  // without the other.
  auto sessions = shared.lock();
  auto moved = rename_to_free(entry.folder.fd.get(), entry.name, to, names, own);
  // If the free name found is the path the entry already had, no session needs rekeying.
  if (moved && !same_path(*moved, from)) sessions->rekey_folder(from, *moved);
  return moved;
}

std::error_code create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return error;
}

Result<std::filesystem::path, VaultError> ensure_root() {
  auto root = workspace_root();
  if (!root) return root;
  // A failure to create the root is reported with the ReadDir kind and the system's message.
  if (const std::error_code error = create_folders(*root)) return Err{VaultError{VaultError::Kind::ReadDir, error.message()}};
  return root;
}

Status<VaultError> refuse_nul(VaultError::Kind kind, std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) {
    // The first text that holds a NUL decides the error; the texts after it are not checked.
    if (holds_nul(text)) return Err{VaultError{kind, nul_in_name(text)}};
  }
  return Unit{};
}

}  // namespace scrivlane::vault
