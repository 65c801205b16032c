#pragma once

#include <filesystem>
#include <string>

#include "app/agent/sources.h"
#include "base/result.h"

namespace scrivlane::agent {

// Turns one transcript into a note under root/AgentChat and answers the note's path relative to
// the root. The transcript is streamed up to the size it had when opened; bytes appended meanwhile
// belong to its next growth. Every call writes the whole conversation so far.
// Errors: "读取转录失败 {path}: {}", "消息不足，不成篇" (fewer than two messages), and file_note's.
Result<std::filesystem::path, std::string> transcript_to_note(const std::filesystem::path& transcript,
                                                               const std::filesystem::path& root,
                                                               const SourceDef& source);

}  // namespace scrivlane::agent
