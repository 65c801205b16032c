#pragma once

#include <chrono>

namespace scrivlane::render {

// The calling thread's CPU time. A block's time budget counts this, not the wall clock: on a busy
// machine a thread waits for a core, and waiting must not turn a block's highlighting off.
struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadCpuClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};

}  // namespace scrivlane::render
