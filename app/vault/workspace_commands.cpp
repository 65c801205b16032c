/*
 * Registers three vault commands on a command table: reading the workspace root, setting it, and
 * listing its notes. The getter and the list resolve the root afresh through workspace_root on
 * every call, so a root stored by workspace_set is what the next call sees. The list runs as a
 * blocking job with its own failure text; the other two run inline.
 */
#include "app/vault/command_support.h"
#include "app/vault/listing.h"
#include "app/vault/vault_commands.h"
#include "app/vault/workspace_root.h"
#include "base/log.h"

namespace scrivlane::vault {
namespace {

CommandReply workspace_get(const CommandContext&, NoArgs) {
  auto root = workspace_root();
  if (!root) return error_reply(root.error());
  return path_reply(*root);
}

// Only an absolute path: a relative one would be taken against whatever the working folder is.
CommandReply workspace_set(const CommandContext&, PathArgs args) {
  if (auto refused = refuse_nul(VaultError::Kind::ReadDir, {args.path}); !refused) return error_reply(refused.error());
  const std::filesystem::path root(args.path);
  if (!root.is_absolute()) return error_reply({VaultError::Kind::ReadDir, "非绝对路径: " + path_text(root)});
  // The folder is created before the config is saved, so a root is only stored after its folder
  // was made. Any failure here returns before the save and leaves the old config in place.
  if (const std::error_code error = create_folders(root)) return error_reply({VaultError::Kind::ReadDir, error.message()});
  if (auto saved = save_workspace_config(root); !saved) return error_reply(saved.error());
  log::info(log::kVault, "工作空间切换: " + path_text(root));
  return path_reply(root);
}

// A missing or unreadable root lists as [].
CommandReply vault_list(const CommandContext&, NoArgs) {
  auto root = workspace_root();
  if (!root) return error_reply(root.error());
  return notes_json(list_workspace(*root));
}

// "笔记目录读取失败: vault 扫描任务失败: {}"
std::string scan_failure(std::string_view description) {
  return message({VaultError::Kind::ReadDir, "vault 扫描任务失败: " + std::string(description)});
}

}  // namespace

void register_workspace_commands(CommandTable& table) {
  table.add<NoArgs>("workspace_get", RunOn::Inline, workspace_get);
  table.add<PathArgs>("workspace_set", RunOn::Inline, workspace_set);
  // scan_failure is passed only for this blocking command; it wraps the failure description in a
  // ReadDir error message.
  table.add<NoArgs>("vault_list", RunOn::Blocking, vault_list, scan_failure);
}

}  // namespace scrivlane::vault
