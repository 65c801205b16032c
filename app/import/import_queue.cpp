/*
 * Hands jobs from the drop handler to one worker thread through a mutex-guarded deque and a
 * condition variable. Two flags close either end, and once the worker's loop ends it closes
 * receiving, after which send refuses jobs.
 */
#include "app/import/import_queue.h"

#include <exception>

#include "base/log.h"

namespace scrivlane::imports {

bool ImportQueue::send(ImportJob job) {
  {
    const std::lock_guard lock(mutex_);
    if (receiving_closed_) return false;
    jobs_.push_back(std::move(job));
  }
  // The worker is notified after the lock is released, so when it wakes it need not wait for the
  // lock.
  ready_.notify_one();
  return true;
}

std::optional<ImportJob> ImportQueue::receive() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return !jobs_.empty() || sending_closed_; });
  // Jobs still queued when sending closes are all handed out before none is returned.
  if (jobs_.empty()) return std::nullopt;
  std::optional<ImportJob> job(std::in_place, std::move(jobs_.front()));
  jobs_.pop_front();
  return job;
}

void ImportQueue::close_sending() {
  {
    const std::lock_guard lock(mutex_);
    sending_closed_ = true;
  }
  ready_.notify_all();
}

void ImportQueue::close_receiving() {
  const std::lock_guard lock(mutex_);
  receiving_closed_ = true;
  // Pending jobs are dropped, since no worker is left to take them.
  jobs_.clear();
}

std::thread spawn_import_worker(EventSink emit, std::shared_ptr<ImportQueue> queue) {
  return std::thread([emit = std::move(emit), queue = std::move(queue)] {
    while (auto job = queue->receive()) {
      try {
        run_import_job(emit, *job);
      } catch (const std::exception& e) {
        // A job that ends abnormally must not take the worker (and every later drop) with it.
        log::error(log::kApp, std::string("导入任务异常结束: ") + e.what());
      }
    }
    // The loop ends only once sending is closed and the queue is empty; closing receiving then
    // makes later sends return false.
    queue->close_receiving();
  });
}

}  // namespace scrivlane::imports
