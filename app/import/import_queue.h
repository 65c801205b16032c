#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/import/import_job.h"

namespace scrivlane::imports {

// The unbounded channel between the drop handler and the import worker. The worker takes jobs in
// the order they were sent and ends once the sending end is gone and nothing is left.
class ImportQueue {
 public:
  // False when the queue no longer takes jobs (the worker is gone).
  bool send(ImportJob job);
  // The next job, waiting for one; none once the sender closed the queue and it is empty.
  std::optional<ImportJob> receive();
  void close_sending();
  void close_receiving();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ImportJob> jobs_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
};

// The drop handler's end of the queue: dropping it closes the queue for sending.
class ImportSender {
 public:
  explicit ImportSender(std::shared_ptr<ImportQueue> queue) : queue_(std::move(queue)) {}
  ImportSender(ImportSender&&) = default;
  ImportSender& operator=(ImportSender&&) = default;
  ~ImportSender() {
    if (queue_) queue_->close_sending();
  }
  bool send(ImportJob job) const { return queue_->send(std::move(job)); }

 private:
  std::shared_ptr<ImportQueue> queue_;
};

// Starts the worker thread: it passes each job to run_import_job, one at a time, and ends when the
// queue is closed and empty. Throws std::system_error when no thread can be started.
std::thread spawn_import_worker(EventSink emit, std::shared_ptr<ImportQueue> queue);

}  // namespace scrivlane::imports
