#pragma once

#include <string_view>

#include "app/command/command_table.h"
#include "config/permissions.h"
#include "shell/platform.h"

namespace scrivlane::shell {

// The commands the shell serves itself, for the calling page's window and native dialogs:
//   window_close {}                  asks to close, as the close button does
//   window_destroy {}                destroys the window (the application then quits)
//   window_set_appearance {scheme}   "light", "dark" or null for the system's
//   dialog_open {title?, directory?, multiple?, filters?: [{name, extensions}], defaultPath?}
//                                    -> path, [paths] when multiple, or null when cancelled
//   dialog_save {title?, filters?, defaultPath?} -> path or null
//   dialog_message {message, title?} -> null once dismissed
//   app_version {}                   -> the built-in version, "0.3.9"
// They run on the main thread (inline, as the platform delivers calls there); a dialog answers once
// the user has closed it. `platform` must outlive the table.
void register_shell_commands(CommandTable& table, Platform& platform, const config::Permissions& permissions,
                             std::string_view version);

}  // namespace scrivlane::shell
