/*
 * Builds the fixed argument-error texts, looks up commands by name, and encodes JSON replies.
 */
#include "app/command/command_table.h"

namespace scrivlane {

std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string not_an_object_message(std::string_view command) {
  return "invalid args for command `" + std::string(command) + "`: not a JSON object";
}

// The transparent Hash with equal_to<> lets a string_view be looked up without building a
// std::string.
const Command* CommandTable::find(std::string_view name) const {
  const auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

CommandReply json_reply(const json::Value& value) {
  // An indent of -1 gives compact output. The replace handler substitutes U+FFFD for ill-formed
  // UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

CommandReply null_reply() {
  return std::string("null");
}

}  // namespace scrivlane
