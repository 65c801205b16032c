#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "app/vault/handles.h"
#include "base/result.h"

namespace scrivlane::vault {

inline constexpr std::string_view kUntitled = "未命名";

// The stem of a note asked for by name: the last path component, trimmed of white space and dots
// (any mix of them) at both ends, without a trailing ".md" or ".markdown"; "未命名" when nothing
// usable is left. It never starts with a dot.
std::string note_stem(const std::optional<std::string>& name);

// The stem of a note taken in from outside: the source's file name without its last extension,
// trimmed of white space and of leading dots; other dots are kept, so 'x.md.md' gives 'x.md' and
// '.profile' gives 'profile'. "未命名" when empty.
std::string adopted_stem(const std::filesystem::path& source);

// Candidate file names in order: n = 1 is the plain name, then 2, 3, ... for collisions.
using NameSequence = std::function<std::string(unsigned n)>;

NameSequence note_names(std::string stem);              // "Plan.md", "Plan 2.md", ...
NameSequence move_names(const std::string& file_name);  // "n.md", "n 2.md"; "a", "a 2"; ".rc", ".rc 2"
NameSequence folder_names(std::string name);            // "Ideas", "Ideas 2", ...

// A name taken by creating an empty file (mode 0666 less the umask) or folder (0777 less the umask)
// exclusively, in the folder open as a handle. `reserved` is false when the candidate is the
// caller's own name or the creation failed for a reason other than the name being taken; `error`
// then says why. `path` is the folder's path joined with the name.
enum class ClaimKind { File, Folder };
struct Claim {
  std::filesystem::path path;
  bool reserved = false;
  std::error_code error;
};
// One attempt at exactly `name`; a taken name fails with EEXIST, one holding a NUL byte with EINVAL.
Claim claim_exact(const Folder& folder, const std::string& name, ClaimKind kind = ClaimKind::File);
// The first of `names` in `folder` that can be claimed; `own` is a name the caller already holds there.
// Temporary files that writers since ended left in the folder are removed first, so that a write
// killed half-way leaves nothing behind for good.
Claim claim_path(const Folder& folder, const NameSequence& names, const std::optional<std::string>& own,
                 ClaimKind kind = ClaimKind::File);
inline Claim claim_note_path(const Folder& folder, std::string stem, const std::optional<std::string>& own) {
  return claim_path(folder, note_names(std::move(stem)), own);
}
// Removes the empty file a file claim reserved, after the step that was to fill it failed.
void release_claim(const Folder& folder, const Claim& claim);

// Renames the entry `from_name` of the folder open as `from` to the first name of `names` in `to`
// under which nothing exists (or `own`, a name the entry already has there, which is then kept
// without a rename), never replacing what is there: a name taken between the test and the rename,
// or held by a dangling link, moves on to the next one. Returns the path the entry now has.
Result<std::filesystem::path, std::error_code> rename_to_free(int from, const std::string& from_name, const Folder& to,
                                                              const NameSequence& names,
                                                              const std::optional<std::string>& own);

}  // namespace scrivlane::vault
