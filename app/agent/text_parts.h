#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_value.h"

namespace scrivlane::agent {

// Text pulled out of transcript records. The JSON values come from the line reader, so their
// strings are well-formed UTF-8.

// The longest tool result kept, and the longest tool summary, in characters.
inline constexpr std::size_t kToolResultChars = 2000;
inline constexpr std::size_t kToolSummaryChars = 120;

// The text trimmed of white space, cut to its first `limit` characters (Unicode scalar values)
// with "…（截断）" appended when something was cut.
std::string truncate_chars(std::string_view text, std::size_t limit);

// A string, or the "text" of an object whose "type" is "text"; nothing otherwise.
std::optional<std::string_view> message_text(const json::Value& part);

// A tool's output: a string, or the texts of an array's "text" parts each followed by a line
// break; trimmed and cut to kToolResultChars. Nothing when absent or blank.
std::optional<std::string> content_text(const json::Value* content);

// One line about a tool call: the command of Bash, the path or pattern of the file tools, the
// first question of AskUserQuestion, else the first string field by key order; empty without one.
std::string tool_summary(std::string_view name, const json::Value* input);

// The value of `key` when it is a string (the last one, should the key repeat).
const std::string* string_member(const json::Value& object, std::string_view key);

}  // namespace scrivlane::agent
