#include "app/command/runtime.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace scrivlane {
namespace {

// Below the commands' threads, so a core goes to a command first; not so far that a busy machine
// starves the work a reply waits for.
constexpr int kBackgroundNice = 5;

}  // namespace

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
      // Twice the cores: highlighting ahead of a parse and the writers of its reply run side by side.
      background(2 * worker_count()),
      documents(asio::make_strand(blocking.get_executor())) {}

void post_background(std::function<void()> work) {
  asio::post(runtime().background, [work = std::move(work)] {
    // Once per thread: a lowered priority cannot be raised again, and the pool runs only bulk work.
    thread_local const bool lowered = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kBackgroundNice) == 0;
    (void)lowered;
    work();
  });
}

Runtime& runtime() {
  static Runtime instance;
  return instance;
}

}  // namespace scrivlane
