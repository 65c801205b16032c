#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace scrivlane {

// The bundle identifier that names the per-user folders.
inline constexpr const char* kBundleId = "com.scrivlane.desktop";

// The error text when no home folder can be found.
inline constexpr const char* kUnknownPath = "unknown path";

// HOME when set and not empty, else the user database's entry for the current user.
Result<std::filesystem::path, std::string> home_dir();

// Per-user folders; resolving creates nothing. Linux: $XDG_DATA_HOME/<id> (default
// ~/.local/share/<id>) and $XDG_STATE_HOME/<id> (default ~/.local/state/<id>);
// macOS: ~/Library/Application Support/<id> and ~/Library/Logs/<id>.
Result<std::filesystem::path, std::string> app_data_dir();
Result<std::filesystem::path, std::string> log_dir();

}  // namespace scrivlane
