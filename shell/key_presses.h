#pragma once

#include <cstdint>
#include <vector>

namespace scrivlane::shell {

// The presses handed to the web view since its page was loaded: how many, and when the latest was made,
// on the wall clock in milliseconds (the time the page's `keydown` carries too: WebKit stamps the event
// with the window system's time). A close or a menu command waits until the page has taken that many
// keydowns and one that late. Either alone ended the wait early: an input method hands the page a
// keydown of its own with a commit, and a burst of presses handled late carries stamps a few
// milliseconds apart, closer than the clocks' conversions on the way are exact.
// Main thread only.
class KeyPresses {
 public:
  // A press reaching the web view with the window system's `time` in milliseconds (0 when it gave none,
  // taken as now) and `event`, what tells it from another press of the same millisecond, read against
  // the clocks now: `monotonic_us` (the window system's clock) and `wall_us`. WebKit hands a press the
  // page left unused back the same way; it is not counted twice.
  void delivered(std::uint32_t time, std::uintptr_t event, std::int64_t monotonic_us, std::int64_t wall_us);
  // 0 before any press of this page.
  double latest_wall_ms() const { return latest_; }
  std::uint64_t count() const { return count_; }
  // A new page: no press handed to it yet.
  void restart() { *this = KeyPresses(); }

 private:
  double latest_ = 0;
  std::uint64_t count_ = 0;
  std::uint32_t latest_time_ = 0;
  // The presses of the latest millisecond: a modifier and its key often share one, and the modifier,
  // which the page leaves unused, is handed back after the key.
  std::vector<std::uintptr_t> latest_events_;
};

}  // namespace scrivlane::shell
