#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/command/command_table.h"
#include "base/result.h"

namespace scrivlane::shell {

// How things reach the desktop's own handlers (shell/launcher.h in the application; fakes in tests).
struct Launchers {
  std::function<Status<std::string>(std::string_view uri)> open_uri;
  std::function<Status<std::string>(const std::filesystem::path&)> open_file;
  std::function<Status<std::string>(const std::filesystem::path&)> reveal;
};

// open_external {raw}: an http or https link, in its normalised form, to the browser on a thread of its
//   own; the reply does not wait, and a failure is logged.
// attachment_open {path}: a PDF inside the workspace, with its default viewer.
// workspace_reveal {path}: an existing file or folder inside the workspace, in the file manager.
void register_external_open_commands(CommandTable& table, Launchers launchers);

}  // namespace scrivlane::shell
