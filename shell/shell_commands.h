#pragma once

#include <string_view>

#include "config/permissions.h"
#include "shell/platform.h"

namespace scrivlane::shell {

// The commands the shell serves itself, for the page's window operations and native dialogs:
//   window_close {}                  asks to close, as the close button does
//   window_destroy {}                destroys the window (the application then quits)
//   window_set_appearance {scheme}   "light", "dark" or null for the system's
//   dialog_open {title?, directory?, multiple?, filters?: [{name, extensions}], defaultPath?}
//                                    -> path, [paths] when multiple, or null when cancelled
//   dialog_save {title?, filters?, defaultPath?} -> path or null
//   dialog_message {message, title?} -> null once dismissed
// Answers false, leaving `reply` untouched, for any other name.
bool serve_shell_command(Platform& platform, Window& window, const config::Permissions& permissions,
                         std::string_view name, std::string_view args_json, const Reply& reply);

}  // namespace scrivlane::shell
