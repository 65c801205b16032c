#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/agent/sources.h"
#include "base/result.h"

namespace scrivlane::agent {

// Where a note goes, relative to the workspace root: "AgentChat/{label}/{YYYY-MM-DD}/{title} {HHMMSS}.md",
// the date and time being the transcript's last modification at UTC+8 (0 when unknown).
std::filesystem::path note_rel_path(const SourceDef& source, std::string_view clean_title, std::int64_t modified);

// Creates the workspace folder (missing parents included) and the note's folder, and writes the
// note atomically: a crash leaves the old note or the new, never a torn one. A note of the same
// name is replaced. Nothing is created or written where the path resolves outside the root (a
// folder on the way that is a link elsewhere, a link in the note's place is replaced, not followed).
// Errors: "归档目录创建失败: {}", "归档写入失败 {path}: {}".
Status<std::string> file_note(const std::filesystem::path& root, const std::filesystem::path& rel, std::string_view head,
                              std::string_view body);

}  // namespace scrivlane::agent
