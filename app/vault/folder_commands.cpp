/*
 * Implements folder_create, folder_move and folder_delete on descriptors opened from the workspace
 * root. Each command first refuses NUL bytes in its texts, then opens the root and resolves its
 * entry relative to it. A move goes through move_with_sessions so that open notes follow the
 * folder. A delete removes the tree by name under the entry's parent descriptor.
 */
#include <sys/stat.h>

#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/paths.h"
#include "app/vault/vault_commands.h"
#include "base/log.h"
#include "base/utf8.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;
namespace {

using Kind = VaultError::Kind;

// Whether the entry, its link followed, is the root itself.
bool is_root(const Entry& entry, const Root& root) {
  struct stat own {};
  // Compares the device and inode of the root's descriptor with the entry's followed target. An
  // entry with no target is never taken for the root.
  return entry.target && ::fstat(root.folder.fd.get(), &own) == 0 && own.st_dev == entry.target->st_dev &&
         own.st_ino == entry.target->st_ino;
}

CommandReply folder_create(const CommandContext&, NameArgs args) {
  if (auto refused = refuse_nul(Kind::Create, {args.name.value_or("")}); !refused) return error_reply(refused.error());
  // Create is the only command here that passes true to open_root.
  const auto root = open_root(true);
  if (!root) return error_reply(root.error());
  std::string name = note_stem(args.name);
  // When note_stem yields kUntitled, a fixed folder name takes its place.
  if (name == kUntitled) name = "未命名文件夹";
  // claim_path reserves the first free name in the sequence. On failure, the reply names the path
  // it tried and the error.
  const Claim claim = claim_path(root->folder, folder_names(std::move(name)), std::nullopt, ClaimKind::Folder);
  if (!claim.reserved) return error_reply({Kind::Create, path_failure(claim.path, claim.error)});
  log::info(log::kVault, "新建文件夹: " + path_text(claim.path));
  return path_reply(claim.path);
}

// Moves a folder with its contents into another folder of the workspace; its open notes follow.
CommandReply folder_move(Shared<session::Sessions>& sessions, const CommandContext&, PathDestArgs args) {
  if (auto refused = refuse_nul(Kind::Move, {args.path, args.dest}); !refused) return error_reply(refused.error());
  const auto root = open_root(false);
  if (!root) return error_reply(root.error());
  // An empty relative path means args.path is the root itself, which leaves entry empty.
  const auto rel = below_root(args.path, *root);
  if (!rel) return error_reply({Kind::Move, outside_root(args.path)});
  // The root is a folder too; it is refused below, as every destination lies inside it.
  std::optional<Entry> entry;
  if (!rel->empty()) {
    auto opened = entry_at(*root, args.path, Kind::Move);
    if (!opened) return error_reply(opened.error());
    // A non-folder, or a link whose target is not a folder, gets the same outside-root error as a
    // path outside the workspace.
    if (!opened->target || !S_ISDIR(opened->target->st_mode)) return error_reply({Kind::Move, outside_root(args.path)});
    entry = std::move(*opened);
  }
  const auto dest = clean_rel_dir(args.dest);
  if (!dest) return error_reply({Kind::Move, illegal_folder(args.dest)});
  // Moving a into a/b is refused because the destination starts with the source. The root, with no
  // entry, is refused for every destination.
  if (!entry || starts_with_path(*dest, *rel)) return error_reply({Kind::Move, std::string(kIntoItself)});
  const auto target = open_folder(*root, *dest, false);
  if (!target) {
    // A destination that resolves outside the root is reported by its joined path, not by the text
    // given.
    if (leads_outside(target.error())) return error_reply({Kind::Move, outside_root(root->folder.path / *dest)});
    return error_reply({Kind::Move, path_failure(args.path, target.error())});
  }
  // A folder that is already in the target folder is answered with its own path, and nothing is
  // renamed.
  if (same_folder(entry->folder.fd.get(), target->fd.get())) return path_reply(args.path);
  const auto moved =
      move_with_sessions(sessions, *entry, args.path, *target, folder_names(lossy_utf8(entry->name)), std::nullopt);
  if (!moved) return error_reply({Kind::Move, path_failure(args.path, moved.error())});
  log::info(log::kVault, "文件夹移动: " + path_text(args.path) + " → " + path_text(*moved));
  return path_reply(*moved);
}

// Removes a folder with everything in it; a link to a folder goes itself. Never the root.
CommandReply folder_delete(const CommandContext&, PathArgs args) {
  if (auto refused = refuse_nul(Kind::Delete, {args.path}); !refused) return error_reply(refused.error());
  const auto root = open_root(false);
  if (!root) return error_reply(root.error());
  const auto entry = entry_at(*root, args.path, Kind::Delete);
  if (!entry) return error_reply(entry.error());
  // is_root also refuses any entry whose followed target is the root folder, whatever path led to
  // it.
  if (!entry->target || !S_ISDIR(entry->target->st_mode) || is_root(*entry, *root)) {
    return error_reply({Kind::Delete, outside_root(args.path)});
  }
  if (const std::error_code error = remove_tree(entry->folder.fd.get(), entry->name)) {
    return error_reply({Kind::Delete, path_failure(args.path, error)});
  }
  log::info(log::kVault, "删除文件夹: " + path_text(args.path));
  return null_reply();
}

}  // namespace

void register_folder_commands(CommandTable& table, session::SharedSessions sessions) {
  // All three run on RunOn::Documents. Only folder_move needs the sessions, which with_state binds
  // in.
  table.add<NameArgs>("folder_create", RunOn::Documents, folder_create);
  table.add<PathDestArgs>("folder_move", RunOn::Documents, with_state(sessions, folder_move));
  table.add<PathArgs>("folder_delete", RunOn::Documents, folder_delete);
}

}  // namespace scrivlane::vault
