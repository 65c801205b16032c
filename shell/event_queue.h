#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace scrivlane::shell {

// The events on their way to one page. They wait until the page reports ready; an event sent to a page
// that a new load then replaced, before the page confirmed it, waits again for the new page. An event
// that the page itself fails to take is tried once more and then dropped. Order is the order of emission.
class EventQueue {
 public:
  struct Event {
    std::uint64_t seq = 0;
    std::string name;
    std::string payload;
    int failures = 0;
  };

  void push(std::string name, std::string payload);
  // The events to send now, in order; they count as in flight until confirmed.
  std::vector<Event> take_sendable();
  // The page confirmed (or failed to take) one sent event.
  void confirmed(std::uint64_t seq, bool delivered);

  void page_ready() { ready_ = true; }
  void page_replaced();
  void clear();

 private:
  bool ready_ = false;
  std::uint64_t next_seq_ = 0;
  std::map<std::uint64_t, Event> queued_;
  std::map<std::uint64_t, Event> in_flight_;
};

}  // namespace scrivlane::shell
