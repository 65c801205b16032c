/*
 * Checks and registers the attachment_open command. The path must lie inside the workspace root
 * and have an attachment kind before the injected launcher runs, inline on the dispatching thread.
 */
#include "app/vault/attachment_open.h"

#include "app/vault/command_support.h"
#include "app/vault/listing.h"
#include "app/vault/paths.h"
#include "app/vault/workspace_root.h"

namespace scrivlane::vault {

Status<VaultError> check_attachment(const std::filesystem::path& path) {
  const auto root = workspace_root();
  if (!root) return Err{root.error()};
  if (!is_inside(path, *root)) return Err{VaultError{VaultError::Kind::OpenAttachment, outside_root(path)}};
  // An empty kind means the name is not one of the recognised attachment types.
  if (attachment_kind(path).empty()) {
    return Err{VaultError{VaultError::Kind::OpenAttachment, "非附件文件: " + path_text(path)}};
  }
  return Unit{};
}

void register_attachment_open_command(CommandTable& table, AttachmentLauncher launch) {
  table.add<PathArgs>("attachment_open", RunOn::Inline, [launch](const CommandContext&, PathArgs args) -> CommandReply {
    if (auto checked = check_attachment(args.path); !checked) return error_reply(checked.error());
    // The launcher's error text is wrapped as an OpenAttachment error. Success gives a null reply.
    if (auto opened = launch(args.path); !opened) return error_reply({VaultError::Kind::OpenAttachment, opened.error()});
    return null_reply();
  });
}

}  // namespace scrivlane::vault
