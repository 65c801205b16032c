#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/command/command_table.h"
#include "app/vault/vault_error.h"
#include "base/result.h"

namespace scrivlane::vault {

// attachment_open's checks before anything runs: the path lies inside the workspace root and is a
// PDF by name. Fails with the root's own error, or OpenAttachment "越权路径: {}" / "非附件文件: {}".
Status<VaultError> check_attachment(const std::filesystem::path& path);

// Opens a checked attachment in the system's viewer and waits for the opener to finish; fails with
// the inner text of the error ("{path}: {error}" or "open 退出码异常: exit status: {n}").
using AttachmentLauncher = std::function<Status<std::string>(const std::filesystem::path& path)>;

// attachment_open {path}: check_attachment, then `launch` on the dispatching thread; null once it succeeded.
void register_attachment_open_command(CommandTable& table, AttachmentLauncher launch);

}  // namespace scrivlane::vault
