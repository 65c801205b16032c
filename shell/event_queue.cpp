/*
 * Holds each event in one of two maps keyed by emission number, so both keep emission order:
 * take_sendable copies every queued event out and moves them all to in flight once the page is
 * ready, confirmed sends a failed one back to queued until its second failure, and page_replaced
 * pulls every in-flight one back.
 */
#include "shell/event_queue.h"

namespace scrivlane::shell {

void EventQueue::push(std::string name, std::string payload) {
  const std::uint64_t seq = next_seq_++;
  queued_.emplace(seq, Event{seq, std::move(name), std::move(payload), 0});
}

std::vector<EventQueue::Event> EventQueue::take_sendable() {
  std::vector<Event> out;
  if (!ready_) return out;
  for (auto& [seq, event] : queued_) out.push_back(event);
  in_flight_.merge(queued_);
  return out;
}

void EventQueue::confirmed(std::uint64_t seq, bool delivered) {
  auto node = in_flight_.extract(seq);
  // Already waiting again, because a new page replaced the one it was sent to.
  if (node.empty() || delivered) return;
  // First failure: failures goes from 0 to 1 and the event is queued again; second failure: 2, and
  // the extracted node is dropped.
  if (++node.mapped().failures < 2) queued_.insert(std::move(node));
}

void EventQueue::page_replaced() {
  ready_ = false;
  queued_.merge(in_flight_);
}

void EventQueue::clear() {
  ready_ = false;
  queued_.clear();
  in_flight_.clear();
}

}  // namespace scrivlane::shell
