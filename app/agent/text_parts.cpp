/*
 * Pulls short display text out of transcript JSON: message parts, tool results and one-line tool
 * summaries. Every result that is kept passes through truncate_chars. It trims white space and
 * counts UTF-8 characters by skipping continuation bytes, so a cut never splits a character.
 * string_member is the shared look-up and accepts only string values. tool_summary tries a key
 * chosen for each tool and falls back to first_string_by_key when that finds nothing.
 */
#include "app/agent/text_parts.h"

#include <algorithm>
#include <array>
#include <set>

#include "md/unicode_space.h"

namespace scrivlane::agent {
namespace {

bool is_continuation(char c) {
  // A continuation byte has the form 10xxxxxx, so masking the top two bits gives 0x80; for example
  // 0xA9 & 0xC0 = 0x80.
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The first string field by ascending byte order of the keys; a repeated key counts with its last value.
const std::string* first_string_by_key(const json::Value& input) {
  // Holds views into input's own keys, so an earlier copy of a key already met from the back is
  // skipped.
  std::set<std::string_view> seen;
  const std::string* best = nullptr;
  std::string_view best_key;
  // From the back, so that the first sighting of a key is its last value.
  for (auto it = input.rbegin(); it != input.rend(); ++it) {
    const std::string_view key = it.key();
    if (!seen.insert(key).second) continue;
    // Only the last value of each key is weighed, so a non-string last value hides earlier string
    // values of that key.
    if (it->is_string() && (best == nullptr || key < best_key)) {
      best = &it->get_ref<const std::string&>();
      best_key = key;
    }
  }
  return best;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t limit) {
  text = md::trim_white_space(text);
  std::size_t end = 0;
  // Each pass steps over one lead byte and its continuation bytes, so end always lands on a
  // character boundary. For example, "héllo" with limit 2 stops at end 3: h takes one byte and é
  // takes two.
  for (std::size_t chars = 0; end < text.size() && chars < limit; ++chars) {
    ++end;
    while (end < text.size() && is_continuation(text[end])) ++end;
  }
  // Nothing was cut, which includes empty text, so no marker is added. With limit 0 and non-empty
  // text, the result is the marker alone.
  if (end == text.size()) return std::string(text);
  return std::string(text.substr(0, end)) + "…（截断）";
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = json::find_member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string_view> message_text(const json::Value& part) {
  // A bare string counts as text whatever it holds. The view points into part and lives only as
  // long as part does.
  if (part.is_string()) return part.get_ref<const std::string&>();
  const std::string* type = string_member(part, "type");
  if (type == nullptr || *type != "text") return std::nullopt;
  const std::string* text = string_member(part, "text");
  if (text == nullptr) return std::nullopt;
  return *text;
}

std::optional<std::string> content_text(const json::Value* content) {
  if (content == nullptr) return std::nullopt;
  std::string joined;
  // Stays empty for a value that is neither string nor array, so numbers and objects give nothing.
  std::string_view text;
  if (content->is_string()) {
    text = content->get_ref<const std::string&>();
  } else if (content->is_array()) {
    for (const json::Value& part : *content) {
      const std::string* type = string_member(part, "type");
      const std::string* part_text = string_member(part, "text");
      // Parts without type "text" or without a string text are skipped. The '\n' after the last
      // part is removed by the trim inside truncate_chars.
      if (type != nullptr && *type == "text" && part_text != nullptr) (joined += *part_text) += '\n';
    }
    text = joined;
  }
  if (md::is_blank(text)) return std::nullopt;
  return truncate_chars(text, kToolResultChars);
}

std::string tool_summary(std::string_view name, const json::Value* input) {
  // A missing or non-object input gives an empty summary, whatever the tool.
  if (input == nullptr || !input->is_object()) return {};
  static constexpr std::array<std::string_view, 8> kFileTools{"Edit", "Read",  "Write", "MultiEdit",
                                                              "NotebookEdit", "Glob", "Grep", "LS"};
  const std::string* found = nullptr;
  if (name == "Bash") {
    found = string_member(*input, "command");
  } else if (std::find(kFileTools.begin(), kFileTools.end(), name) != kFileTools.end()) {
    // Keys are tried in this order, so file_path wins over a pattern or path in the same input.
    for (const std::string_view key : {"file_path", "pattern", "path"}) {
      if ((found = string_member(*input, key)) != nullptr) break;
    }
  } else if (name == "AskUserQuestion") {
    const json::Value* questions = json::find_member(*input, "questions");
    if (questions != nullptr && questions->is_array() && !questions->empty()) {
      // Only the first question is looked at. Without a string question there, the call falls
      // through to the fallback.
      found = string_member(questions->front(), "question");
    }
  }
  // Serves unknown tools and known tools that lack their key; for example, {"b":"x","a":"y"} gives
  // "y".
  if (found == nullptr) found = first_string_by_key(*input);
  return found == nullptr ? std::string() : truncate_chars(*found, kToolSummaryChars);
}

}  // namespace scrivlane::agent
