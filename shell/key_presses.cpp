#include "shell/key_presses.h"

#include <algorithm>

namespace scrivlane::shell {

void KeyPresses::delivered(std::uint32_t time, std::uintptr_t event, std::int64_t monotonic_us, std::int64_t wall_us) {
  // The window system's times are the monotonic clock's milliseconds in 32 bits, wrapping after 49 days:
  // differences read as signed say which came first, and how long ago.
  if (time != 0 && count_ > 0) {
    const auto after_latest = static_cast<std::int32_t>(time - latest_time_);
    // Presses come in the order they were made: an earlier one, or one of the latest millisecond's
    // again, is handed back.
    if (after_latest < 0) return;
    if (after_latest == 0 && std::find(latest_events_.begin(), latest_events_.end(), event) != latest_events_.end()) return;
    if (after_latest > 0) latest_events_.clear();
  }
  ++count_;
  latest_time_ = time;
  latest_events_.push_back(event);
  const double wall_now = static_cast<double>(wall_us) / 1000.0;
  const auto now = static_cast<std::uint32_t>(monotonic_us / 1000);
  const std::int32_t ago = time == 0 ? 0 : static_cast<std::int32_t>(now - time);
  latest_ = std::max(latest_, wall_now - std::max(ago, 0));
}

}  // namespace scrivlane::shell
