#include "app/vault/command_support.h"
#include "app/vault/paths.h"
#include "app/vault/vault_commands.h"
#include "app/vault/workspace_root.h"
#include "base/log.h"
#include "base/utf8.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;
namespace {

using Kind = VaultError::Kind;

// The root itself, however it is written or linked to.
bool is_root(const fs::path& path, const fs::path& root) {
  std::error_code error;
  const fs::path real_path = fs::canonical(path, error);
  if (error) return same_path(path, root);
  const fs::path real_root = fs::canonical(root, error);
  return same_path(real_path, error ? root : real_root);
}

CommandReply folder_create(const CommandContext&, NameArgs args) {
  const auto root = ensure_root();
  if (!root) return error_reply(root.error());
  std::string name = note_stem(args.name);
  if (name == kUntitled) name = "未命名文件夹";
  const Claim claim = claim_path(*root, folder_names(std::move(name)), std::nullopt, ClaimKind::Folder);
  if (!claim.reserved) return error_reply({Kind::Create, path_failure(claim.path, claim.error)});
  log::info(log::kVault, "新建文件夹: " + path_text(claim.path));
  return path_reply(claim.path);
}

// Moves a folder with its contents into another folder of the workspace; its open notes follow.
CommandReply folder_move(Shared<session::Sessions>& sessions, const CommandContext&, PathDestArgs args) {
  const auto root = workspace_root();
  if (!root) return error_reply(root.error());
  if (!is_inside(args.path, *root) || !is_folder(args.path)) return error_reply({Kind::Move, outside_root(args.path)});
  const auto dest = dest_folder(*root, args.dest);
  if (!dest) return error_reply({Kind::Move, illegal_folder(args.dest)});
  const fs::path& target = *dest;
  if (starts_with_path(target, args.path)) return error_reply({Kind::Move, std::string(kIntoItself)});
  if (const auto parent = parent_of(args.path); parent && same_path(*parent, target)) return path_reply(args.path);
  const auto name = file_name_of(args.path);
  if (!name) return error_reply({Kind::Move, std::string(kNoFolderName)});
  const auto moved = move_with_sessions(sessions, args.path, target, folder_names(lossy_utf8(*name)), std::nullopt);
  if (!moved) return error_reply({Kind::Move, path_failure(args.path, moved.error())});
  log::info(log::kVault, "文件夹移动: " + path_text(args.path) + " → " + path_text(*moved));
  return path_reply(*moved);
}

// Removes a folder with everything in it; a link to a folder goes itself. Never the root.
CommandReply folder_delete(const CommandContext&, PathArgs args) {
  const auto root = workspace_root();
  if (!root) return error_reply(root.error());
  if (!is_inside(args.path, *root) || !is_folder(args.path) || is_root(args.path, *root)) {
    return error_reply({Kind::Delete, outside_root(args.path)});
  }
  std::error_code error;
  fs::remove_all(args.path, error);
  if (error) return error_reply({Kind::Delete, path_failure(args.path, error)});
  log::info(log::kVault, "删除文件夹: " + path_text(args.path));
  return null_reply();
}

}  // namespace

void register_folder_commands(CommandTable& table, session::SharedSessions sessions) {
  table.add<NameArgs>("folder_create", RunOn::Documents, folder_create);
  table.add<PathDestArgs>("folder_move", RunOn::Documents, with_state(sessions, folder_move));
  table.add<PathArgs>("folder_delete", RunOn::Documents, folder_delete);
}

}  // namespace scrivlane::vault
