#pragma once

#include <filesystem>
#include <system_error>

#include "base/file.h"
#include "base/result.h"

namespace scrivlane {

// Opening a path beneath a folder handle, so that every step stays inside that folder whatever
// changes on disk meanwhile: checking a path as text and then using it by name cannot be made safe,
// because a folder may be swapped for a link between the two.
//
// The rules are the kernel's RESOLVE_BENEATH: `rel` is relative; ".." may not climb above `dir`; an
// absolute link is refused; a relative link is followed while it stays beneath `dir`. Leaving fails
// with EXDEV, more than 40 links with ELOOP. O_NOFOLLOW in `flags` opens a final link itself (with
// O_PATH) or fails with ELOOP, as open(2) does. O_CLOEXEC is always added.

//
// `dir_real`, when given, is the resolved absolute path of `dir`: a link whose absolute text lies
// under it is then followed too, walked from `dir` (the kernel refuses those, so they take the
// steps below).

// openat2(RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS) where the kernel has it (Linux 5.6), otherwise
// open_beneath_by_steps.
Result<UniqueFd, std::error_code> open_beneath(int dir, const std::filesystem::path& rel, int flags, unsigned mode = 0,
                                               const std::filesystem::path& dir_real = {});

// The same rules by hand: one component at a time, each opened with O_NOFOLLOW relative to the
// handle of the folder before it, a link read from its own handle and its text walked in turn.
// ".." goes back to the handle below on our own stack, never through the disk's "..".
Result<UniqueFd, std::error_code> open_beneath_by_steps(int dir, const std::filesystem::path& rel, int flags,
                                                        unsigned mode = 0, const std::filesystem::path& dir_real = {});

}  // namespace scrivlane
