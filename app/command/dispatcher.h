#pragma once

#include <string>
#include <string_view>

#include "app/command/command_table.h"
#include "base/json_value.h"

namespace scrivlane {

// "Command {name} not found": how an unserved name is rejected.
std::string not_found_message(std::string_view name);

// Runs requests from the page: finds the command, decodes its arguments, runs the body where its
// table entry says and answers through the reply callback exactly once.
struct Dispatcher {
  CommandTable table;
  EventSink emit;

  // Answers false, without touching `reply`, only when the name is not served. `window` is the
  // label of the calling window, if any.
  bool invoke_handler(std::string_view name, json::Value args, ReplyFn reply, std::string window = {}) const;

  // For callers holding the arguments as JSON text (the shell, scrivlane-cmd): an unserved name
  // is answered with not_found_message, unparsable arguments with the parser's reason.
  void invoke(std::string_view name, std::string_view args_json, ReplyFn reply, std::string window = {}) const;
};

}  // namespace scrivlane
