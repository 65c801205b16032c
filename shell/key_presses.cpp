#include "shell/key_presses.h"

#include <algorithm>

namespace scrivlane::shell {

void KeyPresses::delivered(std::uint32_t time, std::uint32_t keycode) {
  // Without a time a second delivery cannot be told apart, and counting it is the safe side: the close
  // then waits for one key too many, until the page's wait gives up.
  if (time == 0) {
    ++count_;
    return;
  }
  // Times wrap after 49 days; the difference read as signed tells earlier from later.
  const auto ahead = static_cast<std::int32_t>(time - last_time_);
  if (any_ && ahead < 0) return;
  if (!any_ || ahead > 0) {
    any_ = true;
    last_time_ = time;
    keys_at_last_time_.clear();
  } else if (std::ranges::find(keys_at_last_time_, keycode) != keys_at_last_time_.end()) {
    // The same key cannot be pressed twice in one millisecond: it must be released in between.
    return;
  }
  keys_at_last_time_.push_back(keycode);
  ++count_;
}

}  // namespace scrivlane::shell
