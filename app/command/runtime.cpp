#include "app/command/runtime.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace scrivlane {

std::size_t worker_count() {
  // The cores this process may run on (taskset, a container's share), not the machine's.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const std::size_t cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0
                                ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                                : std::thread::hardware_concurrency();
  return std::max<std::size_t>(2, cores);
}

Runtime::Runtime()
    : workers(worker_count()),
      // Blocking work waits on disks and other processes, so it gets more threads than there are cores.
      blocking(std::max<std::size_t>(8, 2 * worker_count())),
      documents(asio::make_strand(blocking.get_executor())) {}

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

}  // namespace scrivlane
