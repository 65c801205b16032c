#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

#include "app/vault/vault_error.h"
#include "base/file.h"
#include "base/result.h"

namespace scrivlane::vault {

// The workspace reached through folder handles. A command that changes files opens the root once
// and every later step beneath that handle (base/beneath.h): a folder of the workspace that is, or
// becomes while the command runs, a link to somewhere else cannot lead it outside. Names are then
// created, renamed and removed relative to the handle of the folder that holds them.

// A folder open as a handle (O_PATH), with the path it is shown by in replies and messages.
struct Folder {
  UniqueFd fd;
  std::filesystem::path path;
};

// The workspace root open, with its path as configured (`folder.path`) and as resolved (`real`).
struct Root {
  Folder folder;
  std::filesystem::path real;
};

// The workspace root open; with `create`, made first with its missing parents (0777 less the umask).
// A root that cannot be resolved or created fails as workspace_root and ensure_root do.
Result<Root, VaultError> open_root(bool create);
// A root given by its path, opened as it is.
Result<Root, std::error_code> open_root_at(const std::filesystem::path& path);

// The part of `path` below the root (empty for the root itself), compared component by component
// with the root as configured and as resolved. None when it lies elsewhere or climbs with "..".
std::optional<std::filesystem::path> below_root(const std::filesystem::path& path, const Root& root);

// An entry of the workspace: the folder holding it, open, its name there, and what it is with a final
// link followed (none when nothing is there). That look is only a look; nothing is done through it.
struct Entry {
  Folder folder;
  std::string name;
  std::optional<struct stat> target;
};

// Opens the folder holding the entry at `path` beneath the root. EXDEV when the path, or a link on
// the way, leads outside the root; EINVAL for the root itself, which is no entry of a folder. The
// entry itself is not followed: a link is moved or removed as the link it is.
Result<Entry, std::error_code> open_entry(const Root& root, const std::filesystem::path& path);

// Opens the folder `rel` below the root, creating each missing folder on the way when `create`.
// A link on the way is followed while it stays inside, also when it names the place by an absolute
// path under the root's resolved path.
Result<Folder, std::error_code> open_folder(const Root& root, const std::filesystem::path& rel, bool create);

// Whether two handles are the same folder on disk.
bool same_folder(int a, int b);

// Removes the entry `name` of `folder` with everything below it. A link goes itself; every folder
// below is opened with O_NOFOLLOW relative to its parent's handle, so nothing outside is touched
// even when a folder is swapped for a link meanwhile.
std::error_code remove_tree(int folder, const std::string& name);

// Whether a failure to reach a path means it leads outside the root (or nowhere inside it).
bool leads_outside(std::error_code error);

// A failure to reach `path` in a command of `kind`: "越权路径: {}" when it leads outside the root,
// else "{path}: {error}".
VaultError reach_error(VaultError::Kind kind, const std::filesystem::path& path, std::error_code error);

// open_entry for a command of `kind`: the root itself, and a path leading outside, are refused with
// "越权路径: {}"; any other failure with "{path}: {error}".
Result<Entry, VaultError> entry_at(const Root& root, const std::filesystem::path& path, VaultError::Kind kind);

}  // namespace scrivlane::vault
