#pragma once

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace scrivlane {

// Where command tasks run: worker threads for tasks, a separate pool for blocking work, and a
// strand on that pool that runs document work one item at a time in the order it was posted.
struct Runtime {
  Runtime();

  asio::thread_pool workers;
  asio::thread_pool blocking;
  asio::strand<asio::thread_pool::executor_type> documents;
};

// The process's runtime, created on first use.
Runtime& runtime();

// How many threads `workers` has: one per core, at least two.
std::size_t worker_count();

// Runs `work` on the blocking pool and waits for it `limit` at most. None when the time ran out:
// the work then goes on alone and its result is dropped. For calls that a hung file system could
// hold for ever, so that the strand they are made from moves on to the next document command.
template <class T>
std::optional<T> run_with_deadline(std::chrono::milliseconds limit, std::function<T()> work) {
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
  std::future<T> result = task->get_future();
  asio::post(runtime().blocking, [task] { (*task)(); });
  if (result.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return result.get();
}

}  // namespace scrivlane
