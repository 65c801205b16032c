#pragma once

#include <cstdint>

namespace scrivlane::shell {

// When the latest key press handed to the web view was made, on the wall clock in milliseconds: the
// time the page's `keydown` carries too (WebKit stamps the event with the window system's time). A
// close or a menu command waits until the page has taken a key that late; counting presses instead
// drifted for good behind an input method, which hands the page more or fewer events than were pressed.
// Main thread only.
class KeyPresses {
 public:
  // One delivery of a press with the window system's `time` in milliseconds (0 when it gave none, taken
  // as now), read against the clocks now: `monotonic_us` (the window system's clock) and `wall_us`.
  void delivered(std::uint32_t time, std::int64_t monotonic_us, std::int64_t wall_us);
  // 0 before any press of this page.
  double latest_wall_ms() const { return latest_; }
  // A new page: no press handed to it yet.
  void restart() { latest_ = 0; }

 private:
  double latest_ = 0;
};

}  // namespace scrivlane::shell
