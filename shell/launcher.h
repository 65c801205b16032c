#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace scrivlane::shell {

// Hands a URI to the desktop's default handler for it and waits until the handler was started.
Status<std::string> launch_default_for_uri(std::string_view uri);

// Opens a file with its default application.
Status<std::string> open_file(const std::filesystem::path& path);

// Shows a file or folder selected in the file manager, through the file manager's D-Bus interface;
// without one, opens the folder that holds it.
Status<std::string> reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace scrivlane::shell
