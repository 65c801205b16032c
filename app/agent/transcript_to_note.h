#pragma once

#include <filesystem>
#include <string>

#include "app/agent/sources.h"
#include "app/agent/store.h"
#include "app/agent/transcript_read.h"
#include "base/result.h"

namespace scrivlane::agent {

// Turns one transcript into a note under root/AgentChat and answers the note's path relative to
// the root. The transcript is streamed up to the size it had when opened; bytes appended meanwhile
// belong to its next growth, and a read that stalls is given up (read_transcript). Every call
// writes the whole conversation so far, filed by file_note under a name no other note holds
// (the store keeps the digest of each note written).
// Errors: read_transcript's, "消息不足，不成篇" (fewer than two messages) and file_note's (retry).
Result<std::filesystem::path, ConversionFailure> transcript_to_note(const std::filesystem::path& transcript,
                                                                    const std::filesystem::path& root,
                                                                    const SourceDef& source, Shared<AgentStore>& store);

}  // namespace scrivlane::agent
