#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlane::vault {

// One entry of the workspace listing: its full path, its path relative to the root ("/" between
// names, ill-formed UTF-8 replaced) and its kind: "note", "attachment" or "dir".
struct VaultNote {
  std::string path;
  std::string rel;
  std::string_view kind;
};

// The most entries a listing holds, folders included.
inline constexpr std::size_t kListLimit = 2000;

// Appends the notes, attachments and folders below `root`, depth first, a folder before its
// contents, until the list holds kListLimit entries. Dot files and the top-level "images" folder
// are hidden; unreadable folders contribute nothing. Symbolic links are followed only to what lies
// inside the root, and a folder is never walked again inside itself.
void collect(const std::filesystem::path& root, std::vector<VaultNote>& list);

// The whole listing of `root`, sorted by `rel` bytes; empty when the root cannot be read.
std::vector<VaultNote> list_workspace(const std::filesystem::path& root);

// [{"path":..,"rel":..,"kind":..},...]
std::string notes_json(const std::vector<VaultNote>& notes);

// "pdf" for a file name whose extension is "pdf" in any case, else empty.
std::string_view attachment_kind(const std::filesystem::path& path);

}  // namespace scrivlane::vault
