#include "app/lib/dispatcher.h"

#include <asio/post.hpp>
#include <exception>
#include <utility>

#include "app/lib/runtime.h"

namespace scrivlane {
namespace {

// Runs a body and turns an escaping exception into the command's failure text.
CommandReply run_guarded(const Command& command, const CommandContext& context, const json::Value& args) {
  try {
    return command.run_body(context, args);
  } catch (const std::exception& e) {
    return Err{command.failure ? command.failure(e.what()) : std::string(e.what())};
  } catch (...) {
    return Err{command.failure ? command.failure("unknown error") : std::string("unknown error")};
  }
}

}  // namespace

std::string not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Dispatcher::invoke_handler(std::string_view name, json::Value args, ReplyFn reply) const {
  const Command* command = table.find(name);
  if (command == nullptr) return false;
  if (command->run == RunOn::Inline) {
    reply(run_guarded(*command, context, args));
    return true;
  }
  // The task owns copies of everything it uses, so it may outlive this dispatcher.
  auto task = [command = *command, context = context, args = std::move(args), reply = std::move(reply)]() {
    reply(run_guarded(command, context, args));
  };
  Runtime& rt = runtime();
  switch (command->run) {
    case RunOn::Task: asio::post(rt.workers, std::move(task)); break;
    case RunOn::Blocking: asio::post(rt.blocking, std::move(task)); break;
    default: asio::post(rt.documents, std::move(task)); break;
  }
  return true;
}

void Dispatcher::invoke(std::string_view name, std::string_view args_json, ReplyFn reply) const {
  if (table.find(name) == nullptr) {
    reply(Err{not_found_message(name)});
    return;
  }
  auto args = json::parse(args_json);
  if (!args) {
    reply(Err{"invalid args for command `" + std::string(name) + "`: " + args.error()});
    return;
  }
  invoke_handler(name, std::move(*args), std::move(reply));
}

}  // namespace scrivlane
