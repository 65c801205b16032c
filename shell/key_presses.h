#pragma once

#include <cstdint>
#include <vector>

namespace scrivlane::shell {

// The key presses handed to the web view, each counted once. WebKit hands a press that the page left
// unused (a lone Shift, say) back to the toolkit, which then delivers the same event, with its time and
// key, a second time. Main thread only.
class KeyPresses {
 public:
  // One delivery of a press: the window system's `time` in milliseconds (0 when it gave none) and the
  // press's hardware `keycode`.
  void delivered(std::uint32_t time, std::uint32_t keycode);
  std::uint64_t count() const { return count_; }
  // A new page: none handed to it yet. A press delivered again later is still known.
  void restart() { count_ = 0; }

 private:
  std::uint64_t count_ = 0;
  bool any_ = false;
  std::uint32_t last_time_ = 0;
  std::vector<std::uint32_t> keys_at_last_time_;
};

}  // namespace scrivlane::shell
