/*
 * Path handling for the vault in two kinds. The first kind is lexical: `same_path`,
 * `starts_with_path`, `parent_of` and `file_name_of` all work on the component lists that
 * `path_components` builds, and never touch the disk. `is_inside` also does a lexical check first,
 * then asks the file system through `fs::canonical` and judges the resolved paths with
 * `starts_with_path`. `clean_rel_dir` turns a destination written relative to the root into a path
 * and refuses any "." or ".." piece.
 */
#include "app/vault/paths.h"

#include <algorithm>
#include <system_error>

#include "base/file.h"

namespace scrivlane::vault {
namespace fs = std::filesystem;

// A leading '/' becomes its own "/" component, and the rest is split on '/' with empty and "."
// pieces dropped, while ".." is kept as text: "/w//a/./b/" gives {"/", "w", "a", "b"}. The empty
// path gives no components.
std::vector<std::string> path_components(const fs::path& path) {
  std::vector<std::string> parts;
  const std::string& text = path.native();
  if (text.starts_with('/')) parts.emplace_back("/");
  std::size_t pos = 0;
  while (pos < text.size()) {
    // `find` returns npos once no '/' is left, so `min` makes the last piece run to the end of the
    // text; `pos` then passes the size and the loop stops.
    const std::size_t end = std::min(text.find('/', pos), text.size());
    const std::string_view piece(text.data() + pos, end - pos);
    if (!piece.empty() && piece != ".") parts.emplace_back(piece);
    pos = end + 1;
  }
  return parts;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return path_components(a) == path_components(b);
}

bool starts_with_path(const fs::path& path, const fs::path& prefix) {
  const auto whole = path_components(path);
  const auto head = path_components(prefix);
  // The size test must come first: three-iterator `std::equal` would otherwise read past the end
  // of `whole` when the prefix is longer.
  return head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin());
}

std::optional<fs::path> parent_of(const fs::path& path) {
  auto parts = path_components(path);
  // A one-name relative path such as "a" yields an empty parent; "/a" yields "/".
  if (parts.empty() || parts.back() == "/") return std::nullopt;
  parts.pop_back();
  fs::path parent;
  for (const std::string& part : parts) parent /= part;
  return parent;
}

std::optional<std::string> file_name_of(const fs::path& path) {
  const auto parts = path_components(path);
  // Because "." was dropped, "a/." yields "a", while "a/.." yields none.
  if (parts.empty() || parts.back() == "/" || parts.back() == "..") return std::nullopt;
  return parts.back();
}

bool is_inside(const fs::path& path, const fs::path& root) {
  // The system would see only the text before a NUL byte: another path than the one judged here.
  if (holds_nul(path.native()) || holds_nul(root.native())) return false;
  // Lexically below the root but climbing out again: refused whatever the disk holds.
  const auto whole = path_components(path);
  const auto head = path_components(root);
  // For root "/w", the path "/w/a/../../etc" has ".." after the root's components and is refused
  // here. A ".." that comes before the root's components is left to the resolution below.
  if (head.size() <= whole.size() && std::equal(head.begin(), head.end(), whole.begin()) &&
      std::find(whole.begin() + static_cast<std::ptrdiff_t>(head.size()), whole.end(), "..") != whole.end()) {
    return false;
  }
  std::error_code ec;
  fs::path resolved_root = fs::canonical(root, ec);
  // A root that cannot be resolved, for example a missing one, is compared by its text as given.
  if (ec) resolved_root = root;
  fs::path resolved = fs::canonical(path, ec);
  if (ec) {
    const auto parent = parent_of(path);
    const auto name = file_name_of(path);
    if (!parent || !name) return false;
    // An empty parent means a bare relative name, so it is resolved against the current directory;
    // a parent that cannot be resolved fails the whole test.
    const fs::path resolved_parent = fs::canonical(parent->empty() ? fs::path(".") : *parent, ec);
    if (ec) return false;
    resolved = resolved_parent / *name;
  }
  return starts_with_path(resolved, resolved_root);
}

std::optional<fs::path> clean_rel_dir(std::string_view dest) {
  fs::path out;
  std::size_t pos = 0;
  // Each piece between slashes is checked. A leading '/' is only an empty piece, so "/b" becomes
  // the relative "b", and no input can yield an absolute path.
  while (pos <= dest.size()) {
    const std::size_t end = std::min(dest.find('/', pos), dest.size());
    const std::string_view piece = dest.substr(pos, end - pos);
    if (piece == "." || piece == "..") return std::nullopt;
    if (!piece.empty()) out /= piece;
    pos = end + 1;
  }
  return out;
}

}  // namespace scrivlane::vault
