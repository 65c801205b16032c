#include "app/command/dispatcher.h"

#include <asio/post.hpp>
#include <atomic>
#include <memory>
#include <exception>
#include <utility>

#include "app/command/runtime.h"

namespace scrivlane {
namespace {

// Runs a body and turns an exception escaping it into the command's failure text. The caller is
// answered once, even by a body that threw after answering.
void run_guarded(const Command& command, const CommandContext& context, const json::Value& args, ReplyFn reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ReplyFn once = [answered, reply = std::move(reply)](CommandReply answer) {
    if (!answered->exchange(true)) reply(std::move(answer));
  };
  try {
    command.run_body(context, args, once);
  } catch (const std::exception& e) {
    once(Err{command.failure ? command.failure(e.what()) : std::string(e.what())});
  } catch (...) {
    once(Err{command.failure ? command.failure("unknown error") : std::string("unknown error")});
  }
}

}  // namespace

std::string not_found_message(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool Dispatcher::invoke_handler(std::string_view name, json::Value args, ReplyFn reply, std::string window) const {
  const Command* command = table.find(name);
  if (command == nullptr) return false;
  CommandContext context{emit, std::move(window)};
  if (command->run == RunOn::Inline) {
    run_guarded(*command, context, args, std::move(reply));
    return true;
  }
  // The task owns copies of everything it uses, so it may outlive this dispatcher.
  auto task = [command = *command, context = std::move(context), args = std::move(args), reply = std::move(reply)]() {
    run_guarded(command, context, args, reply);
  };
  Runtime& rt = runtime();
  switch (command->run) {
    case RunOn::Task: asio::post(rt.workers, std::move(task)); break;
    case RunOn::Blocking: asio::post(rt.blocking, std::move(task)); break;
    default: asio::post(rt.documents, std::move(task)); break;
  }
  return true;
}

void Dispatcher::invoke(std::string_view name, std::string_view args_json, ReplyFn reply, std::string window) const {
  if (table.find(name) == nullptr) {
    reply(Err{not_found_message(name)});
    return;
  }
  auto args = json::parse(args_json);
  if (!args) {
    reply(Err{"invalid args for command `" + std::string(name) + "`: " + args.error()});
    return;
  }
  invoke_handler(name, std::move(*args), std::move(reply), std::move(window));
}

}  // namespace scrivlane
