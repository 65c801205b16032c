// scrivlane-cmd: runs commands through the application's dispatcher, for tests and benchmarks.
//
// Reads one request per line on standard input, {"cmd": name, "args": {...}}, and writes one JSON
// line per reply and per event, in the order they happen:
//   {"seq": n, "ok": <result>}   or   {"seq": n, "error": "<text>"}   (n: the request's line, from 0)
//   {"event": "<name>", "payload": <payload>}
// Requests are sent without waiting for replies, as the page does. At end of input it waits for
// every outstanding reply, then exits. Like the window, it starts with the stored capture store and
// the capture thread, whose events it writes too.
#include <condition_variable>
#include <cstdio>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "app/agent/capture.h"
#include "app/command/dispatcher.h"
#include "app/commands.h"
#include "app/state.h"
#include "base/json_value.h"
#include "base/json_writer.h"

namespace {

using namespace scrivlane;

class Output {
 public:
  // One line of the given pieces, written one after the other: a reply of hundreds of megabytes is
  // not copied into a line of its own first.
  void line(std::initializer_list<std::string_view> pieces) {
    const std::lock_guard lock(mutex_);
    for (const std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class Outstanding {
 public:
  void add() {
    const std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    const std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t count_ = 0;
};

void write_reply(Output& output, std::uint64_t seq, const CommandReply& reply) {
  std::string head;
  json::Writer w(head);
  w.begin_object().key("seq").number(seq);
  if (!reply) {
    w.key("error").string(reply.error()).end_object();
    output.line({head});
    return;
  }
  w.key("ok").raw("");
  output.line({head, *reply, "}"});
}

// "cmd" or "args" given twice: which one was meant cannot be told, so the request is refused.
std::string_view repeated_key(const json::Value& request) {
  for (const std::string_view key : {"cmd", "args"}) {
    if (json::member_count(request, key) > 1) return key;
  }
  return {};
}

}  // namespace

int main() {
  auto output = std::make_shared<Output>();
  auto outstanding = std::make_shared<Outstanding>();
  const AppState state;
  const EventSink emit = [output](std::string_view event, std::string_view payload) {
    std::string head;
    json::Writer(head).begin_object().key("event").string(event).key("payload").raw("");
    output->line({head, payload, "}"});
  };
  if (!agent::start_capture(state.agents, emit)) {
    std::fputs("failed to spawn thread\n", stderr);
    return 1;
  }
  const Dispatcher dispatcher{all_commands(state), emit};

  std::string line;
  for (std::uint64_t seq = 0; std::getline(std::cin, line); ++seq) {
    outstanding->add();
    const auto answer = [output, outstanding, seq](CommandReply reply) {
      write_reply(*output, seq, reply);
      outstanding->done();
    };
    auto request = json::parse(line);
    if (!request) {
      answer(Err{"invalid request: " + request.error()});
      continue;
    }
    if (const std::string_view repeated = repeated_key(*request); !repeated.empty()) {
      answer(Err{"invalid request: duplicate field `" + std::string(repeated) + "`"});
      continue;
    }
    const json::Value* cmd = json::find_member(*request, "cmd");
    if (cmd == nullptr || !cmd->is_string()) {
      answer(Err{std::string("invalid request: expected {\"cmd\": name, \"args\": {...}}")});
      continue;
    }
    const json::Value* args = json::find_member(*request, "args");
    const std::string& name = cmd->get_ref<const std::string&>();
    if (!dispatcher.invoke_handler(name, args ? *args : json::Value::object(), answer)) {
      answer(Err{not_found_message(name)});
    }
  }
  outstanding->wait_idle();
  return 0;
}
