/*
 * Reply holds a shared Call, whose atomic flag lets only the first answer reach `send`, from any
 * thread.
 */
#include "shell/reply.h"

#include <atomic>

namespace scrivlane::shell {

struct Reply::Call {
  std::string command;
  Send send;
  std::atomic<bool> answered{false};

  void answer(bool ok, std::string text) {
    if (!answered.exchange(true)) send(ok, std::move(text));
  }
  // Destroying the last copy rejects an unanswered call; an answered one sends nothing more.
  ~Call() { answer(false, "Command " + command + " ended without a reply"); }
};

Reply::Reply(std::string command, Send send)
    : call_(std::make_shared<Call>(std::move(command), std::move(send))) {}

void Reply::ok(std::string json) const { call_->answer(true, std::move(json)); }
void Reply::err(std::string text) const { call_->answer(false, std::move(text)); }

}  // namespace scrivlane::shell
