#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/agent/note_body.h"
#include "app/agent/sources.h"
#include "base/json_value.h"

namespace scrivlane::agent {

// The three ways the sources write their records.
enum class Dialect {
  ClaudeCode,  // claude, qoder: "user"/"assistant" records with message.content, "ai-title"
  OpenClaw,    // "message" records with message.role and content parts, "toolCall" and "toolResult"
  Codex,       // "response_item" records: messages, function calls and their output
};

Dialect dialect_of(const SourceDef& source);

// What reading a transcript gathers.
struct Conversation {
  NoteBody body;
  std::string title;  // the last non-blank "ai-title", trimmed; Claude Code only
  // User and assistant records that gave at least one text of their own (images, tool calls and
  // tool results do not count); a note needs two.
  std::size_t messages = 0;
};

// Adds one record (an object with a string "type") to the conversation; records and parts of
// kinds the dialect does not know are ignored.
void read_record(Dialect dialect, const json::Value& record, Conversation& conversation);

}  // namespace scrivlane::agent
