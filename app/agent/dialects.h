#pragma once

#include <cstddef>
#include <optional>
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
  Codex,       // "response_item" records: messages, function calls and their output; "user_message" events
};

Dialect dialect_of(const SourceDef& source);

// What reading a transcript gathers.
struct Conversation {
  NoteBody body;
  std::string title;  // the last non-blank "ai-title", trimmed; Claude Code only
  // User and assistant records that gave at least one text of their own (images, tool calls and
  // tool results do not count); a note needs two.
  std::size_t messages = 0;

  // Codex: the same conversation with the "user_message" events as the user's turns. Newer
  // rollouts keep the user's prompts only there; older ones have them as user message records too.
  // Built alongside while no user message record has shown a prompt, dropped once one has; the
  // project's instructions and the environment context, sent as user records, are no prompts.
  struct FromEvents {
    NoteBody body;
    std::size_t messages = 0;
    std::size_t prompts = 0;  // the "user_message" events taken
  };
  std::optional<FromEvents> from_events = FromEvents{};
};

// Adds one record (an object with a string "type") to the conversation; records and parts of
// kinds the dialect does not know are ignored.
void read_record(Dialect dialect, const json::Value& record, Conversation& conversation);

// After the last record: a Codex rollout whose user message records showed no text takes its
// "user_message" events in their place, so a prompt is shown once, from one of the two.
void finish_reading(Conversation& conversation);

}  // namespace scrivlane::agent
