#pragma once

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace scrivlane {

// Where command tasks run: worker threads for tasks, a separate pool for blocking work, and a
// strand on that pool that runs document work one item at a time in the order it was posted.
// `background` takes the bulk work that commands hand to other cores (highlighting ahead of a parse,
// the helpers of a large reply): it may hold all its threads for seconds, so it has threads of its
// own, run at a lower priority, and a command never waits behind it for a worker or a core.
struct Runtime {
  Runtime();

  asio::thread_pool workers;
  asio::thread_pool blocking;
  asio::thread_pool background;
  asio::strand<asio::thread_pool::executor_type> documents;
};

// The process's runtime, created on first use.
Runtime& runtime();

// How many threads `workers` has: one per core the process may run on, at least two.
std::size_t worker_count();

// Posts bulk work to `background`; it runs below the priority of command threads.
void post_background(std::function<void()> work);

// What long work gives at each step it completes, so that its caller can tell slow from stuck.
struct Heartbeat {
  std::atomic<std::uint64_t> beats{0};
  void beat() { beats.fetch_add(1, std::memory_order_relaxed); }
};

// Runs `work` on a thread of its own and waits for it while it shows signs of life: it is given up
// once `stall` passes without a beat of the heartbeat it is handed. For reads of outside files,
// which may take long on a live file system and never end on a hung one. None when given up: the
// work goes on alone and its result is dropped. The thread is detached: calls that never return
// hold no thread of the pools (document commands run on the blocking pool) and do not hold up the
// process's exit, which joins the pools. Only when no thread can be started does the work go to the
// blocking pool.
template <class T>
std::optional<T> run_while_alive(std::chrono::milliseconds stall, std::function<T(Heartbeat&)> work) {
  auto heartbeat = std::make_shared<Heartbeat>();
  auto task = std::make_shared<std::packaged_task<T()>>([work = std::move(work), heartbeat] { return work(*heartbeat); });
  std::future<T> result = task->get_future();
  try {
    std::thread([task] { (*task)(); }).detach();
  } catch (const std::system_error&) {
    asio::post(runtime().blocking, [task] { (*task)(); });
  }
  // Looked at ten times a stall, so that it is given up no later than a tenth after its last sign.
  const auto look = std::max<std::chrono::milliseconds>(stall / 10, std::chrono::milliseconds(1));
  std::uint64_t seen = 0;
  auto last_sign = std::chrono::steady_clock::now();
  while (result.wait_for(look) != std::future_status::ready) {
    const std::uint64_t beats = heartbeat->beats.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (beats != seen) {
      seen = beats;
      last_sign = now;
    } else if (now - last_sign >= stall) {
      return std::nullopt;
    }
  }
  return result.get();
}

// The same for work that gives no sign on its way: given up `limit` after it began. For calls that
// a hung file system could hold for ever, so that the strand they are made from moves on to the
// next document command.
template <class T>
std::optional<T> run_with_deadline(std::chrono::milliseconds limit, std::function<T()> work) {
  return run_while_alive<T>(limit, [work = std::move(work)](Heartbeat&) { return work(); });
}

}  // namespace scrivlane
