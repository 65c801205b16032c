/*
 * Turns parsed transcript records into a Conversation for three record dialects. read_record picks
 * the handler by the record's string "type", and the handlers append texts, tool calls and tool
 * results to a NoteBody and count messages. For Codex a second body is built in parallel from
 * "user_message" events, since a rollout may keep the prompts only there. finish_reading must run
 * after the last record: it swaps that second body in when it took prompts, and it always discards
 * it.
 */
#include "app/agent/dialects.h"

#include "app/agent/text_parts.h"
#include "md/unicode_space.h"

namespace scrivlane::agent {
namespace {

// Written under the speaker's heading in place of an image part.
constexpr std::string_view kImagePlaceholder = "> 📎 图片附件";
// Fallback label for a tool part without a string "name".
constexpr std::string_view kUnnamedTool = "工具";

std::string_view tool_name(const json::Value& object) {
  const std::string* name = string_member(object, "name");
  return name != nullptr ? std::string_view(*name) : kUnnamedTool;
}

// Any role but "user" gets the assistant heading; callers pass only "user" or "assistant".
std::string_view speaker_heading(std::string_view role) {
  return role == "user" ? kUserHeading : kAssistantHeading;
}

// String content counts as one message. In array content, text parts count the record once, while
// tool_use, image and tool_result parts only add to the body. Example: a record with just an image
// and a tool_result grows the body but leaves `messages` unchanged.
void claude_turn(std::string_view heading, const json::Value& record, Conversation& c) {
  const json::Value* message = json::find_member(record, "message");
  const json::Value* content = message != nullptr ? json::find_member(*message, "content") : nullptr;
  if (content == nullptr) return;
  if (content->is_string()) {
    add_text(c.body, heading, content->get_ref<const std::string&>());
    ++c.messages;
    return;
  }
  if (!content->is_array()) return;
  bool counted = false;
  for (const json::Value& part : *content) {
    if (const auto text = message_text(part)) {
      add_text(c.body, heading, *text);
      counted = true;
      continue;
    }
    const std::string* type = string_member(part, "type");
    if (type == nullptr) continue;
    if (*type == "tool_use") {
      add_tool(c.body, tool_name(part), tool_summary(tool_name(part), json::find_member(part, "input")));
    } else if (*type == "image") {
      add_text(c.body, heading, kImagePlaceholder);
    } else if (*type == "tool_result") {
      if (const auto result = content_text(json::find_member(part, "content"))) add_tool_result(c.body, *result);
    }
  }
  if (counted) ++c.messages;
}

// For "ai-title" the last non-blank title wins; a blank one leaves the earlier title in place.
void claude_record(std::string_view type, const json::Value& record, Conversation& c) {
  if (type == "user" || type == "assistant") {
    claude_turn(speaker_heading(type), record, c);
  } else if (type == "ai-title") {
    const std::string* title = string_member(record, "aiTitle");
    if (title == nullptr) return;
    const std::string_view trimmed = md::trim_white_space(*title);
    if (!trimmed.empty()) c.title = trimmed;
  }
}

// "toolResult" records and "toolCall" parts add to the body but never count as messages.
void openclaw_record(std::string_view type, const json::Value& record, Conversation& c) {
  if (type != "message") return;
  const json::Value* message = json::find_member(record, "message");
  if (message == nullptr) return;
  const std::string* role = string_member(*message, "role");
  const json::Value* content = json::find_member(*message, "content");
  if (role == nullptr) return;
  if (*role == "toolResult") {
    if (const auto result = content_text(content)) add_tool_result(c.body, *result);
    return;
  }
  // Other roles, a missing content or non-array content are ignored.
  if ((*role != "user" && *role != "assistant") || content == nullptr || !content->is_array()) return;
  bool counted = false;
  for (const json::Value& part : *content) {
    if (const auto text = message_text(part)) {
      add_text(c.body, speaker_heading(*role), *text);
      counted = true;
    } else if (const std::string* kind = string_member(part, "type"); kind != nullptr && *kind == "toolCall") {
      add_tool(c.body, tool_name(part), tool_summary(tool_name(part), json::find_member(part, "arguments")));
    }
  }
  if (counted) ++c.messages;
}

// Renders into the note's body and into the one made with the "user_message" events, while it is kept.
template <class Render>
void codex_render(Conversation& c, const Render& render) {
  render(c.body);
  if (c.from_events) render(c.from_events->body);
}

// What Codex sends as the user's words but the user did not type: the project's instructions
// (AGENTS.md, or the older <user_instructions>) and the environment context. The events never carry them.
bool instructions_or_context(std::string_view text) {
  // Trimmed first, so leading white space does not hide one of the prefixes.
  text = md::trim_white_space(text);
  return text.starts_with("# AGENTS.md instructions for ") || text.starts_with("<user_instructions>") ||
         text.starts_with("<INSTRUCTIONS>") || text.starts_with("<environment_context>");
}

// A user's own text goes only to the main body, because the events body has it from
// "user_message". Instructions, context and assistant text go to both bodies and count in both.
// Example: a user record holding only <environment_context> is counted in both and leaves
// from_events kept.
void codex_message(const json::Value& payload, Conversation& c) {
  const std::string* role = string_member(payload, "role");
  const json::Value* content = json::find_member(payload, "content");
  if (role == nullptr || (*role != "user" && *role != "assistant") || content == nullptr || !content->is_array()) return;
  const bool user = *role == "user";
  bool counted = false;
  bool in_both = false;
  bool prompt = false;
  for (const json::Value& part : *content) {
    // Input and output texts alike: any part that carries a text.
    if (const std::string* text = string_member(part, "text")) {
      if (user && !instructions_or_context(*text)) {
        prompt = add_text(c.body, kUserHeading, *text) || prompt;
      } else {
        codex_render(c, [&](NoteBody& body) { add_text(body, speaker_heading(*role), *text); });
        in_both = true;
      }
      counted = true;
    }
  }
  if (counted) ++c.messages;
  if (in_both && c.from_events) ++c.from_events->messages;
  // The prompts are in the message records: the events would show each a second time.
  if (prompt) c.from_events.reset();
}

// Only "event_msg" and "response_item" records matter, and each needs a payload with a string
// "type".
void codex_record(std::string_view type, const json::Value& record, Conversation& c) {
  const json::Value* payload = json::find_member(record, "payload");
  const std::string* kind = payload != nullptr ? string_member(*payload, "type") : nullptr;
  if (kind == nullptr) return;
  if (type == "event_msg") {
    const std::string* prompt = *kind == "user_message" ? string_member(*payload, "message") : nullptr;
    if (prompt == nullptr || !c.from_events) return;
    add_text(c.from_events->body, kUserHeading, *prompt);
    ++c.from_events->messages;
    ++c.from_events->prompts;
    return;
  }
  if (type != "response_item") return;
  if (*kind == "message") {
    codex_message(*payload, c);
  } else if (*kind == "function_call") {
    const std::string* arguments = string_member(*payload, "arguments");
    // The arguments arrive as a JSON string; a missing or unparsable one gives tool_summary a null
    // input.
    const auto input = arguments != nullptr ? json::parse(*arguments) : Result<json::Value, std::string>(Err{std::string()});
    const std::string summary = tool_summary(tool_name(*payload), input ? &*input : nullptr);
    codex_render(c, [&](NoteBody& body) { add_tool(body, tool_name(*payload), summary); });
  } else if (*kind == "function_call_output") {
    if (const std::string* output = string_member(*payload, "output")) {
      // Truncated once, so both bodies receive the same result.
      const std::string result = truncate_chars(*output, kToolResultChars);
      codex_render(c, [&](NoteBody& body) { add_tool_result(body, result); });
    }
  }
}

}  // namespace

// Any id other than claude, qoder and openclaw is read as Codex.
Dialect dialect_of(const SourceDef& source) {
  if (source.id == "claude" || source.id == "qoder") return Dialect::ClaudeCode;
  if (source.id == "openclaw") return Dialect::OpenClaw;
  return Dialect::Codex;
}

void read_record(Dialect dialect, const json::Value& record, Conversation& c) {
  const std::string* type = string_member(record, "type");
  if (type == nullptr) return;
  switch (dialect) {
    case Dialect::ClaudeCode: return claude_record(*type, record, c);
    case Dialect::OpenClaw: return openclaw_record(*type, record, c);
    case Dialect::Codex: return codex_record(*type, record, c);
  }
}

// The events body replaces the main one only when it took at least one "user_message". Example: a
// rollout with three such events and no prompt in its user records ends with the events body and
// its message count. With zero events the main body stays.
void finish_reading(Conversation& c) {
  if (c.from_events && c.from_events->prompts > 0) {
    c.body = std::move(c.from_events->body);
    c.messages = c.from_events->messages;
  }
  c.from_events.reset();
}

}  // namespace scrivlane::agent
