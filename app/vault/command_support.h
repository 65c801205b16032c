#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <system_error>

#include "app/command/command_table.h"
#include "app/session/sessions.h"
#include "app/vault/handles.h"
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

// Renames the entry to the first free name of `names` in `to` (see rename_to_free) and moves the
// open sessions at or below its path `from` along, both under the sessions lock, so that no
// document command sees the one without the other.
Result<std::filesystem::path, std::error_code> move_with_sessions(Shared<session::Sessions>& sessions, const Entry& entry,
                                                                  const std::filesystem::path& from, const Folder& to,
                                                                  const NameSequence& names,
                                                                  const std::optional<std::string>& own);

// The workspace root, created when missing: commands that put files into it start here.
Result<std::filesystem::path, VaultError> ensure_root();

// Refuses texts the file system cannot hold as names: one holding a NUL byte would reach the
// system cut short, as another name than the one the reply reports.
Status<VaultError> refuse_nul(VaultError::Kind kind, std::initializer_list<std::string_view> texts);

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
