#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/command/runtime.h"
#include "app/session/line_breaks.h"
#include "app/session/session_error.h"
#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/names.h"
#include "app/vault/paths.h"
#include "app/vault/vault_commands.h"
#include "base/atomic_write.h"
#include "base/file.h"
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

// A failed rename reads like a session's failure: "文件读取失败: {}", unless the name was too long.
std::string rename_failure(std::error_code error) {
  if (error == std::errc::filename_too_long) return std::string(kNameTooLong);
  return session::message(session::SessionError::io(error.message()));
}

CommandReply move_note(Shared<session::Sessions>& sessions, const Entry& entry, const std::string& from, const Folder& to,
                       const NameSequence& names, const std::optional<std::string>& own, Kind kind, const char* log_text) {
  const auto moved = move_with_sessions(sessions, entry, from, to, names, own);
  if (!moved) return error_reply({kind, rename_failure(moved.error())});
  if (same_path(*moved, from)) return path_reply(from);
  log::info(log::kVault, log_text + path_text(from) + " → " + path_text(*moved));
  return path_reply(*moved);
}

CommandReply note_create(const CommandContext&, NameArgs args) {
  if (auto refused = refuse_nul(Kind::Create, {args.name.value_or("")}); !refused) return error_reply(refused.error());
  const auto root = open_root(true);
  if (!root) return error_reply(root.error());
  // The exclusively created empty file is the new note: nothing is written over it afterwards.
  const Claim claim = claim_note_path(root->folder, note_stem(args.name), std::nullopt);
  if (!claim.reserved) return error_reply({Kind::Create, path_failure(claim.path, claim.error)});
  log::info(log::kVault, "新建笔记: " + path_text(claim.path));
  return path_reply(claim.path);
}

// Renames a note file within its folder; never a folder, and so never the root.
CommandReply note_rename(Shared<session::Sessions>& sessions, const CommandContext&, RenameArgs args) {
  if (auto refused = refuse_nul(Kind::Rename, {args.path, args.name}); !refused) return error_reply(refused.error());
  const auto root = open_root(false);
  if (!root) return error_reply(root.error());
  const auto entry = entry_at(*root, args.path, Kind::Rename);
  if (!entry) return error_reply(entry.error());
  if (entry->target && S_ISDIR(entry->target->st_mode)) return error_reply({Kind::Rename, outside_root(args.path)});
  return move_note(sessions, *entry, args.path, entry->folder, note_names(note_stem(args.name)), entry->name,
                   Kind::Rename, "笔记改名: ");
}

CommandReply note_move(Shared<session::Sessions>& sessions, const CommandContext&, PathDestArgs args) {
  if (auto refused = refuse_nul(Kind::Move, {args.path, args.dest}); !refused) return error_reply(refused.error());
  const auto root = open_root(false);
  if (!root) return error_reply(root.error());
  const auto entry = entry_at(*root, args.path, Kind::Move);
  if (!entry) return error_reply(entry.error());
  if (!entry->target || !S_ISREG(entry->target->st_mode)) return error_reply({Kind::Move, outside_root(args.path)});
  const auto rel = clean_rel_dir(args.dest);
  if (!rel) return error_reply({Kind::Move, illegal_folder(args.dest)});
  const auto target = open_folder(*root, *rel, true);
  if (!target) return error_reply(reach_error(Kind::Move, root->folder.path / *rel, target.error()));
  // Into its own folder, however that folder was named: the note keeps its name.
  const std::optional<std::string> own =
      same_folder(entry->folder.fd.get(), target->fd.get()) ? std::optional(entry->name) : std::nullopt;
  return move_note(sessions, *entry, args.path, *target, move_names(entry->name), own, Kind::Move, "笔记移动: ");
}

// Copies an outside document into the root; the source stays where it is.
CommandReply note_adopt(const CommandContext&, PathArgs args) {
  if (auto refused = refuse_nul(Kind::Adopt, {args.path}); !refused) return error_reply(refused.error());
  const auto root = open_root(true);
  if (!root) return error_reply(root.error());
  const Claim claim = claim_note_path(root->folder, adopted_stem(args.path), std::nullopt);
  const std::error_code error = claim.reserved ? copy_atomic(args.path, claim.path) : claim.error;
  if (error) {
    release_claim(root->folder, claim);
    return error_reply({Kind::Adopt, path_failure(args.path, error)});
  }
  log::info(log::kVault, "收编文件: " + path_text(args.path) + " → " + path_text(claim.path));
  return path_reply(claim.path);
}

// Claims a free "{stem} 2.md" (then 3, ...) beside `path` and writes `bytes` there; a note whose
// folder is gone goes to the workspace root instead.
CommandReply write_copy_beside(const fs::path& path, const std::string& bytes) {
  const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  Folder folder{open_file(parent, O_PATH | O_DIRECTORY | O_CLOEXEC), path.parent_path()};
  if (!folder.fd && (errno == ENOENT || errno == ENOTDIR)) {
    auto root = open_root(true);
    if (!root) return error_reply(root.error());
    folder = std::move(root->folder);
  }
  if (!folder.fd) return error_reply({Kind::Create, path_failure(parent, last_error())});
  const NameSequence plain = note_names(note_stem(path.filename().string()));
  const Claim claim = claim_path(folder, [plain](unsigned n) { return plain(n + 1); }, std::nullopt);
  if (!claim.reserved) return error_reply({Kind::Create, path_failure(claim.path, claim.error)});
  if (const std::error_code error = write_atomic_at(folder.fd.get(), claim.path.filename().native(), bytes)) {
    release_claim(folder, claim);
    return error_reply({Kind::Create, path_failure(claim.path, error)});
  }
  log::info(log::kVault, "另存副本: " + path_text(path) + " → " + path_text(claim.path));
  return path_reply(claim.path);
}

// Writes an open document's text, as the editor holds it, to a new note beside its file ("{stem} 2.md",
// then 3, ...): the user's version kept when another program changed the file, or moved it away. The
// file itself and the session stay as they are. The text is taken under the sessions lock and written
// outside it, waited for as a save is. Answers the new note's path.
CommandReply doc_save_copy(Shared<session::Sessions>& shared, const CommandContext&, PathArgs args) {
  if (auto refused = refuse_nul(Kind::Create, {args.path}); !refused) return error_reply(refused.error());
  fs::path path;
  std::string bytes;
  {
    auto sessions = shared.lock();
    session::Session* open = sessions->find(args.path);
    if (open == nullptr) return Err{session::message(session::SessionError{session::SessionError::Kind::NotOpen, {}, {}})};
    path = open->path;
    bytes = session::from_lf(open->rope.text(), open->line_break);
  }
  auto written = run_with_deadline<CommandReply>(std::chrono::seconds(session::kWriteDeadlineSeconds),
                                                 [path, bytes] { return write_copy_beside(path, bytes); });
  if (!written) return Err{session::message(session::SessionError{session::SessionError::Kind::WriteTimedOut, {}, {}})};
  return *written;
}

// Removes one file; a symbolic link goes itself, and a folder is refused by the system.
CommandReply note_delete(const CommandContext&, PathArgs args) {
  if (auto refused = refuse_nul(Kind::Delete, {args.path}); !refused) return error_reply(refused.error());
  const auto root = open_root(false);
  if (!root) return error_reply(root.error());
  const auto entry = entry_at(*root, args.path, Kind::Delete);
  if (!entry) return error_reply(entry.error());
  if (::unlinkat(entry->folder.fd.get(), entry->name.c_str(), 0) != 0) {
    return error_reply({Kind::Delete, path_failure(args.path, last_error())});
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
  table.add<PathArgs>("doc_save_copy", RunOn::Documents, with_state(sessions, doc_save_copy));
}

}  // namespace vault
}  // namespace scrivlane
