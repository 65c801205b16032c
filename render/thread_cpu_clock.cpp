/*
 * Reads the calling thread's CPU time from clock_gettime with CLOCK_THREAD_CPUTIME_ID as a
 * nanosecond time_point.
 */
#include "render/thread_cpu_clock.h"

#include <time.h>

namespace scrivlane::render {

ThreadCpuClock::time_point ThreadCpuClock::now() noexcept {
  timespec spent{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
  return time_point(std::chrono::seconds(spent.tv_sec) + std::chrono::nanoseconds(spent.tv_nsec));
}

}  // namespace scrivlane::render
