#pragma once

#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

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

}  // namespace scrivlane
