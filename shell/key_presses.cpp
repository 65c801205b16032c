#include "shell/key_presses.h"

#include <algorithm>

namespace scrivlane::shell {

void KeyPresses::delivered(std::uint32_t time, std::int64_t monotonic_us, std::int64_t wall_us) {
  const double wall_now = static_cast<double>(wall_us) / 1000.0;
  // The window system's times are the monotonic clock's milliseconds in 32 bits, wrapping after 49 days:
  // the difference read as signed says how long ago the press was.
  const auto now = static_cast<std::uint32_t>(monotonic_us / 1000);
  const std::int32_t ago = time == 0 ? 0 : static_cast<std::int32_t>(now - time);
  // A press handed back later (one the page left unused) does not move the mark back.
  latest_ = std::max(latest_, wall_now - std::max(ago, 0));
}

}  // namespace scrivlane::shell
