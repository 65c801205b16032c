#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/agent/sources.h"
#include "app/agent/store.h"
#include "base/result.h"

namespace scrivlane::agent {

// Where a note goes, relative to the workspace root: "AgentChat/{label}/{YYYY-MM-DD}/{title} {HHMMSS}.md",
// the date and time being the transcript's last modification at UTC+8 (0 when unknown).
std::filesystem::path note_rel_path(const SourceDef& source, std::string_view clean_title, std::int64_t modified);

// Files the note `text` of `transcript` (its path as text) at `rel` below the root, creating the
// workspace folder (missing parents included) and the note's folder, and answers where it went.
// The name is the first of "{name}.md", "{name} 2.md", ... that is free, that holds these very
// bytes already, or that holds a note this transcript's capture wrote and nobody changed since
// (by the digests in `store`, which learns the new one). So a capture never overwrites another
// transcript's note, nor one the user edited. The note is written atomically (a crash leaves the
// old note or the new, never a torn one). Nothing is created or written where the path resolves
// outside the root (a folder on the way that is a link elsewhere); a link in a note's place is
// never followed. Temporary files that writers since ended left in the folder are removed.
// Errors: "归档目录创建失败: {}", "归档写入失败 {path}: {}".
Result<std::filesystem::path, std::string> file_note(const std::filesystem::path& root, const std::filesystem::path& rel,
                                                     const std::string& text, const std::string& transcript,
                                                     Shared<AgentStore>& store);

}  // namespace scrivlane::agent
