#include "app/command/runtime.h"

#include <algorithm>
#include <thread>

namespace scrivlane {

std::size_t worker_count() {
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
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
