#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "base/json_decode.h"
#include "base/json_value.h"
#include "base/result.h"

namespace scrivlane {

// The answer to one command: its result as JSON text, or the error text that rejects the call.
using CommandReply = Result<std::string, std::string>;
using ReplyFn = std::function<void(CommandReply)>;

// Receives every event for the page: its name ("scrivlane://blocks-updated") and its JSON payload.
// Called from whichever thread emits; it must be safe to call concurrently.
using EventSink = std::function<void(std::string_view event, std::string_view payload_json)>;

// What a command body gets besides its arguments. The state a body works on is bound when its area
// registers it, so this layer knows nothing of the areas.
struct CommandContext {
  EventSink emit;
  // The label of the window whose page called; empty for callers without a window (scrivlane-cmd).
  std::string window;
};

enum class RunOn {
  Inline,     // on the dispatching thread, before the dispatcher returns
  Task,       // as a task on the runtime's workers
  Blocking,   // on the runtime's pool for blocking work
  Documents,  // on the blocking pool, one at a time, in the order the requests arrived
};

// Builds the error text of a body that ended abnormally (an exception), from its description.
using FailureText = std::string (*)(std::string_view description);

struct Command {
  RunOn run = RunOn::Inline;
  // Decodes the arguments and runs the body, which answers through the reply function.
  std::function<void(const CommandContext&, const json::Value& args, ReplyFn reply)> run_body;
  FailureText failure = nullptr;
};

// A command without arguments.
struct NoArgs {};
template <>
struct json::Record<NoArgs> {
  static constexpr std::string_view name = "struct NoArgs";
  static constexpr std::tuple<> fields{};
};

// A command whose one argument is "path".
struct PathArgs {
  std::string path;
};
template <>
struct json::Record<PathArgs> {
  static constexpr std::string_view name = "struct PathArgs";
  static constexpr auto fields = std::tuple{json::field("path", &PathArgs::path)};
};

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_message(std::string_view key, std::string_view command, std::string_view reason);

// "invalid args for command `{command}`: not a JSON object"
std::string not_an_object_message(std::string_view command);

// Decodes a command's arguments in the order of A's fields; the first failure ends decoding.
// A missing optional argument, or a null one, is none; a repeated key is refused. Arguments that are neither an object nor
// null, and fail no field first, are refused as "not a JSON object".
template <class A>
Result<A, std::string> decode_args(std::string_view command, const json::Value& args) {
  A out{};
  std::string error;
  json::for_each_field<A>([&](std::size_t, std::string_view key, auto member) {
    using M = std::remove_cvref_t<decltype(out.*member)>;
    if (!error.empty()) return;
    const json::Value* value = json::find_member(args, key);
    if (value != nullptr && json::member_count(args, key) > 1) {
      error = invalid_args_message(key, command, "duplicate field `" + std::string(key) + "`");
      return;
    }
    if (value == nullptr) {
      if (!json::is_optional<M>) {
        error = invalid_args_message(
            key, command, "command " + std::string(command) + " missing required key " + std::string(key));
      }
      return;
    }
    auto decoded = json::decode<M>(*value);
    if (decoded) out.*member = std::move(*decoded);
    else error = invalid_args_message(key, command, decoded.error());
  });
  if (!error.empty()) return Err{std::move(error)};
  if (!args.is_object() && !args.is_null()) return Err{not_an_object_message(command)};
  return out;
}

// The served commands by name. Each area registers its own from its own file
// (register_document_commands, ...); app/commands.cpp lists the areas.
class CommandTable {
 public:
  // `body(const CommandContext&, A args) -> CommandReply`, where json::Record<A> lists the argument keys.
  // A body that answers later (a dialog waiting for the user) takes the reply function instead:
  // `body(const CommandContext&, A args, ReplyFn reply)`, and calls it once.
  template <class A, class Body>
  void add(std::string name, RunOn run, Body body, FailureText failure = nullptr) {
    auto run_body = [command = name, body = std::move(body)](const CommandContext& context, const json::Value& args,
                                                             ReplyFn reply) {
      auto decoded = decode_args<A>(command, args);
      if (!decoded) return reply(Err{std::move(decoded).error()});
      if constexpr (std::is_invocable_v<const Body&, const CommandContext&, A, ReplyFn>) {
        body(context, std::move(*decoded), std::move(reply));
      } else {
        reply(body(context, std::move(*decoded)));
      }
    };
    commands_.insert_or_assign(std::move(name), Command{run, std::move(run_body), failure});
  }

  // Exact, case-sensitive match.
  const Command* find(std::string_view name) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Command, Hash, std::equal_to<>> commands_;
};

// Binds the state an area's bodies work on: `body(T&, const CommandContext&, A args)` becomes a body
// for CommandTable::add that keeps the state alive as long as the command.
template <class T, class Body>
auto with_state(std::shared_ptr<T> state, Body body) {
  return [state = std::move(state), body](const CommandContext& context, auto args) {
    return body(*state, context, std::move(args));
  };
}

// A successful reply holding `value` encoded as JSON (ill-formed UTF-8 becomes U+FFFD).
CommandReply json_reply(const json::Value& value);
// The reply of a command that answers null.
CommandReply null_reply();

}  // namespace scrivlane
