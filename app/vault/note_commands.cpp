#include <unistd.h>

#include "app/session/session_error.h"
#include "app/vault/command_support.h"
#include "app/vault/names.h"
#include "app/vault/paths.h"
#include "app/vault/vault_commands.h"
#include "app/vault/workspace_root.h"
#include "base/atomic_write.h"
#include "base/log.h"

namespace scrivlane {

namespace vault {
struct RenameArgs {
  std::string path;
  std::string name;
};
}  // namespace vault

template <>
struct json::Record<vault::RenameArgs> {
  static constexpr std::string_view name = "struct RenameArgs";
  static constexpr auto fields =
      std::tuple{json::field("path", &vault::RenameArgs::path), json::field("name", &vault::RenameArgs::name)};
};

namespace vault {
namespace fs = std::filesystem;
namespace {

using Kind = VaultError::Kind;

// A failed rename reads like a session's failure: "文件读取失败: {}".
std::string rename_failure(std::error_code error) {
  return session::message(session::SessionError::io(error.message()));
}

CommandReply move_note(Shared<session::Sessions>& sessions, const std::string& from, const fs::path& folder,
                       const NameSequence& names, const std::optional<fs::path>& own, Kind kind, const char* log_text) {
  const auto moved = move_with_sessions(sessions, from, folder, names, own);
  if (!moved) return error_reply({kind, rename_failure(moved.error())});
  if (same_path(*moved, from)) return path_reply(from);
  log::info(log::kVault, log_text + path_text(from) + " → " + path_text(*moved));
  return path_reply(*moved);
}

CommandReply note_create(const CommandContext&, NameArgs args) {
  const auto root = ensure_root();
  if (!root) return error_reply(root.error());
  // The exclusively created empty file is the new note: nothing is written over it afterwards.
  const Claim claim = claim_note_path(*root, note_stem(args.name), std::nullopt);
  if (!claim.reserved) return error_reply({Kind::Create, path_failure(claim.path, claim.error)});
  log::info(log::kVault, "新建笔记: " + path_text(claim.path));
  return path_reply(claim.path);
}

// Renames a note file within its folder; never a folder, and so never the root.
CommandReply note_rename(Shared<session::Sessions>& sessions, const CommandContext&, RenameArgs args) {
  const auto root = workspace_root();
  if (!root) return error_reply(root.error());
  if (!is_inside(args.path, *root) || is_folder(args.path)) return error_reply({Kind::Rename, outside_root(args.path)});
  const std::string stem = note_stem(args.name);
  const auto parent = parent_of(args.path);
  if (!parent) return error_reply({Kind::Rename, std::string(kNoParent)});
  return move_note(sessions, args.path, *parent, note_names(stem), fs::path(args.path), Kind::Rename, "笔记改名: ");
}

CommandReply note_move(Shared<session::Sessions>& sessions, const CommandContext&, PathDestArgs args) {
  const auto root = workspace_root();
  if (!root) return error_reply(root.error());
  if (!is_inside(args.path, *root) || !is_regular_file(args.path)) return error_reply({Kind::Move, outside_root(args.path)});
  const auto dest = dest_folder(*root, args.dest);
  if (!dest) return error_reply({Kind::Move, illegal_folder(args.dest)});
  const fs::path& target = *dest;
  if (const std::error_code error = create_folders(target)) return error_reply({Kind::Move, path_failure(target, error)});
  const auto name = file_name_of(args.path);
  if (!name) return error_reply({Kind::Move, std::string(kNoFileName)});
  const auto parent = parent_of(args.path);
  const std::optional<fs::path> own = parent && same_path(*parent, target) ? std::optional<fs::path>(args.path) : std::nullopt;
  return move_note(sessions, args.path, target, move_names(*name), own, Kind::Move, "笔记移动: ");
}

// Copies an outside document into the root; the source stays where it is.
CommandReply note_adopt(const CommandContext&, PathArgs args) {
  const auto root = ensure_root();
  if (!root) return error_reply(root.error());
  const Claim claim = claim_note_path(*root, adopted_stem(args.path), std::nullopt);
  const std::error_code error = claim.reserved ? copy_atomic(args.path, claim.path) : claim.error;
  if (error) {
    release_claim(claim);
    return error_reply({Kind::Adopt, path_failure(args.path, error)});
  }
  log::info(log::kVault, "收编文件: " + path_text(args.path) + " → " + path_text(claim.path));
  return path_reply(claim.path);
}

// Removes one file; a symbolic link goes itself, and a folder is refused by the system.
CommandReply note_delete(const CommandContext&, PathArgs args) {
  const auto root = workspace_root();
  if (!root) return error_reply(root.error());
  if (!is_inside(args.path, *root)) return error_reply({Kind::Delete, outside_root(args.path)});
  if (::unlink(args.path.c_str()) != 0) {
    return error_reply({Kind::Delete, path_failure(args.path, std::error_code(errno, std::system_category()))});
  }
  log::info(log::kVault, "删除笔记: " + path_text(args.path));
  return null_reply();
}

}  // namespace

void register_note_commands(CommandTable& table, session::SharedSessions sessions) {
  table.add<NameArgs>("note_create", RunOn::Documents, note_create);
  table.add<RenameArgs>("note_rename", RunOn::Documents, with_state(sessions, note_rename));
  table.add<PathDestArgs>("note_move", RunOn::Documents, with_state(sessions, note_move));
  table.add<PathArgs>("note_adopt", RunOn::Documents, note_adopt);
  table.add<PathArgs>("note_delete", RunOn::Documents, note_delete);
}

}  // namespace vault
}  // namespace scrivlane
