/*
 * Opens the workspace root as a directory handle and reaches every folder and entry through it, so
 * a command's path is first reduced to its part below the root (below_root) and then opened with
 * open_beneath relative to the root's handle. open_root or open_root_at comes first, and the Root
 * it returns, holding both the configured and the resolved path, is passed to every later call.
 * open_entry yields the holding folder and the entry's name, so callers act on that name relative
 * to the folder's handle; entry_at and reach_error turn its errno codes into VaultErrors.
 * remove_tree deletes a tree through handles without following links.
 */
#include "app/vault/handles.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "app/vault/command_support.h"
#include "app/vault/paths.h"
#include "app/vault/workspace_root.h"
#include "base/beneath.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;
namespace {

// O_PATH handles only locate a folder; they serve as the base of *at calls and open_beneath, never
// for reading.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The components of `path` after `prefix`, when it starts with them.
std::optional<std::vector<std::string>> after(const std::vector<std::string>& path, const fs::path& prefix) {
  // Components are matched whole: /a/bc is not below /a/b, because "bc" differs from "b". When
  // path equals prefix the result is an empty vector.
  const auto head = path_components(prefix);
  if (head.size() > path.size() || !std::equal(head.begin(), head.end(), path.begin())) return std::nullopt;
  return std::vector<std::string>(path.begin() + static_cast<std::ptrdiff_t>(head.size()), path.end());
}

}  // namespace

Result<Root, std::error_code> open_root_at(const fs::path& path) {
  UniqueFd fd = open_file(path, kFolderFlags);
  if (!fd) return Err{last_error()};
  std::error_code error;
  fs::path real = fs::canonical(path, error);
  // When the root cannot be resolved, the configured path stands in as the resolved one, so
  // below_root and open_beneath still have a path to compare against.
  if (error) real = path;
  // The folder keeps the configured path, which is used in messages; the resolved path goes to
  // `real`.
  return Root{Folder{std::move(fd), path}, std::move(real)};
}

Result<Root, VaultError> open_root(bool create) {
  auto path = create ? ensure_root() : workspace_root();
  if (!path) return Err{path.error()};
  auto root = open_root_at(*path);
  // Failing to open the root is reported as a ReadDir error naming the configured path.
  if (!root) return Err{VaultError{VaultError::Kind::ReadDir, path_failure(*path, root.error())}};
  return std::move(*root);
}

std::optional<fs::path> below_root(const fs::path& path, const Root& root) {
  // A NUL byte could not reach the C calls intact, so such a path is refused.
  if (holds_nul(path.native())) return std::nullopt;
  const auto parts = path_components(path);
  auto rest = after(parts, root.folder.path);
  // Tried against the resolved path as well, so /real/ws/a is accepted when the root is configured
  // as a link /link/ws that resolves to /real/ws.
  if (!rest) rest = after(parts, root.real);
  // Any ".." after the prefix is refused outright rather than resolved lexically.
  if (!rest || std::find(rest->begin(), rest->end(), "..") != rest->end()) return std::nullopt;
  fs::path rel;
  for (const std::string& part : *rest) rel /= part;
  return rel;
}

Result<Folder, std::error_code> open_folder(const Root& root, const fs::path& rel, bool create) {
  const fs::path shown = rel.empty() ? root.folder.path : root.folder.path / rel;
  if (!create) {
    auto fd = open_beneath(root.folder.fd.get(), rel, kFolderFlags, 0, root.real);
    if (!fd) return Err{fd.error()};
    return Folder{std::move(*fd), shown};
  }
  // One step at a time: each folder is made in the handle of the one before, then opened beneath the
  // root again, so a link that appears on the way is judged like any other.
  auto current = open_beneath(root.folder.fd.get(), "", kFolderFlags);
  if (!current) return Err{current.error()};
  fs::path reached;
  for (const std::string& part : path_components(rel)) {
    reached /= part;
    auto next = open_beneath(root.folder.fd.get(), reached, kFolderFlags, 0, root.real);
    // Only a missing folder is created; any other failure, such as EXDEV for a link leading
    // outside, is returned below.
    if (!next && next.error() == std::errc::no_such_file_or_directory) {
      // EEXIST is tolerated because the folder may appear between the open and the mkdir; the
      // reopen then judges whatever is there. Mode 0777 is reduced by the umask.
      if (::mkdirat(current->get(), part.c_str(), 0777) != 0 && errno != EEXIST) return Err{last_error()};
      next = open_beneath(root.folder.fd.get(), reached, kFolderFlags, 0, root.real);
    }
    if (!next) return Err{next.error()};
    current = std::move(next);
  }
  // For an empty `rel` the loop does not run, and the reopened root handle is returned.
  return Folder{std::move(*current), shown};
}

Result<Entry, std::error_code> open_entry(const Root& root, const fs::path& path) {
  const auto rel = below_root(path, root);
  // EXDEV, which leads_outside maps to an outside-root refusal.
  if (!rel) return Err{errno_code(EXDEV)};
  // The root has no holding folder or name, so it cannot be an entry.
  if (rel->empty()) return Err{errno_code(EINVAL)};
  auto folder = open_folder(root, rel->parent_path(), false);
  if (!folder) return Err{folder.error()};
  Entry entry{std::move(*folder), rel->filename().native(), std::nullopt};
  struct stat info {};
  // Flags 0 follow a final link, so `target` describes what the link points to; a missing name or
  // dangling link just leaves it empty and is not an error.
  if (::fstatat(entry.folder.fd.get(), entry.name.c_str(), &info, 0) == 0) entry.target = info;
  return entry;
}

bool same_folder(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::error_code remove_tree(int folder, const std::string& name) {
  // O_NOFOLLOW makes a link fail with ELOOP; a plain file fails with ENOTDIR.
  UniqueFd handle(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!handle) {
    // A link or a file by now: it goes itself.
    if (errno != ELOOP && errno != ENOTDIR) return last_error();
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? std::error_code() : last_error();
  }
  const int fd = handle.get();
  std::unique_ptr<DIR, DirCloser> stream(::fdopendir(fd));
  if (!stream) return last_error();
  // Released only once fdopendir has succeeded, so on failure UniqueFd still closes the
  // descriptor.
  handle.release();  // the directory stream owns it now
  std::error_code first;
  while (const dirent* entry = ::readdir(stream.get())) {
    const std::string child = entry->d_name;
    if (child == "." || child == "..") continue;
    // Unlinking is tried first; ENOENT means the child vanished meanwhile and counts as removed.
    if (::unlinkat(fd, child.c_str(), 0) == 0 || errno == ENOENT) continue;
    // unlinkat without AT_REMOVEDIR refuses a directory with EISDIR, which sends it down a level.
    const std::error_code error = errno == EISDIR ? remove_tree(fd, child) : last_error();
    // Only the first error is kept, and removal goes on with the remaining children.
    if (!first) first = error;
  }
  // The stream is closed before its own folder is removed.
  stream.reset();
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && !first) first = last_error();
  return first;
}

// ELOOP counts as well, since refused links on the way surface as too many symbolic link levels.
bool leads_outside(std::error_code error) {
  return error == std::errc::cross_device_link || error == std::errc::too_many_symbolic_link_levels;
}

VaultError reach_error(VaultError::Kind kind, const fs::path& path, std::error_code error) {
  return {kind, leads_outside(error) ? outside_root(path) : path_failure(path, error)};
}

Result<Entry, VaultError> entry_at(const Root& root, const fs::path& path, VaultError::Kind kind) {
  auto entry = open_entry(root, path);
  if (entry) return std::move(*entry);
  // EINVAL, which open_entry gives for the root itself, is refused like a path outside the root.
  if (entry.error() == std::errc::invalid_argument) return Err{VaultError{kind, outside_root(path)}};
  return Err{reach_error(kind, path, entry.error())};
}

}  // namespace scrivlane::vault
