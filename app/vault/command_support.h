#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/command/command_table.h"
#include "app/session/sessions.h"
#include "app/vault/names.h"
#include "app/vault/vault_error.h"
#include "base/result.h"

namespace scrivlane::vault {

// Argument records shared by the workspace commands (PathArgs is the command table's).
struct PathDestArgs {
  std::string path;
  std::string dest;
};
struct NameArgs {
  std::optional<std::string> name;
};

inline CommandReply error_reply(VaultError error) {
  return Err{message(error)};
}
// The path as a JSON string.
CommandReply path_reply(const std::filesystem::path& path);

// Creates a folder with its missing parents (0777 less the umask); an existing folder is fine.
std::error_code create_folders(const std::filesystem::path& path);

// Whether the path (links followed) is a folder, or a regular file.
bool is_folder(const std::filesystem::path& path);
bool is_regular_file(const std::filesystem::path& path);

// Renames `from` to the first free name of `names` in `folder` (see rename_to_free) and moves the
// open sessions at or below it along, both under the sessions lock, so that no document command
// sees the one without the other.
Result<std::filesystem::path, std::error_code> move_with_sessions(Shared<session::Sessions>& sessions,
                                                                  const std::filesystem::path& from,
                                                                  const std::filesystem::path& folder,
                                                                  const NameSequence& names,
                                                                  const std::optional<std::filesystem::path>& own);

// The folder a "dest" argument names: the root joined with the cleaned relative path (see
// clean_rel_dir), or none when the destination climbs out or names ".".
std::optional<std::filesystem::path> dest_folder(const std::filesystem::path& root, std::string_view dest);

// The workspace root, created when missing: commands that put files into it start here.
Result<std::filesystem::path, VaultError> ensure_root();

}  // namespace scrivlane::vault

namespace scrivlane {

template <>
struct json::Record<vault::PathDestArgs> {
  static constexpr std::string_view name = "struct PathDestArgs";
  static constexpr auto fields =
      std::tuple{json::field("path", &vault::PathDestArgs::path), json::field("dest", &vault::PathDestArgs::dest)};
};
template <>
struct json::Record<vault::NameArgs> {
  static constexpr std::string_view name = "struct NameArgs";
  static constexpr auto fields = std::tuple{json::field("name", &vault::NameArgs::name)};
};

}  // namespace scrivlane
