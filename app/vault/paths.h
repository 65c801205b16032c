#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlane::vault {

// Path comparisons here are component by component: repeated and trailing separators and "."
// components do not count; nothing else is normalised and the file system is not asked.
std::vector<std::string> path_components(const std::filesystem::path& path);
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` is `prefix` or lies below it: '/w/ab' does not start with '/w/a'.
bool starts_with_path(const std::filesystem::path& path, const std::filesystem::path& prefix);
// The path without its last component; none for "/" and the empty path.
std::optional<std::filesystem::path> parent_of(const std::filesystem::path& path);
// The last component when it is a plain name (not "..", not the root).
std::optional<std::string> file_name_of(const std::filesystem::path& path);

// Whether `path` lies in `root` (the root itself included) once symbolic links, "." and ".." are
// resolved. A path that does not exist yet is judged by its resolved parent and its plain last name.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& root);

// A destination folder named relative to the root, "/" between names: empty pieces are skipped,
// so "/b//c/" is "b/c"; "." or ".." refuses the whole text. Empty for the root itself.
std::optional<std::filesystem::path> clean_rel_dir(std::string_view dest);

}  // namespace scrivlane::vault
