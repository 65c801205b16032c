#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/agent/dialects.h"
#include "app/agent/sources.h"
#include "base/result.h"

namespace scrivlane::agent {

// How long a read of a transcript may go without an answer from the file system before it is given up.
inline constexpr std::chrono::seconds kReadStall{10};

// Why a transcript gave no note. `retry` when the file system failed (a read or a write that
// failed or never answered): the transcript is to be tried again soon. Not when the transcript
// cannot make a note as it stands (too few messages): it is tried again once it grows.
struct ConversionFailure {
  std::string text;
  bool retry = false;
};

struct TranscriptRead {
  Conversation conversation;
  std::int64_t modified = 0;  // seconds since 1970; 0 when unknown
};

// Reads a transcript into a conversation, up to the size it has when opened, on a thread of its
// own. A read that goes kReadStall without an answer is given up and left to end alone; until it
// does, no other transcript of that device is read (each would hold a thread for good), and those
// fail at once. The folder look-up of the path itself is made on the calling thread.
// Bytes that are not UTF-8 are read as U+FFFD (read_lines). Errors: "读取转录失败 {path}: {}" (retry).
Result<TranscriptRead, ConversionFailure> read_transcript(const std::filesystem::path& transcript, const SourceDef& source);

}  // namespace scrivlane::agent
