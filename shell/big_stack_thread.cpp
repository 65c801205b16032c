/*
 * Runs a task on one new pthread with a caller-chosen stack size and joins it before returning, so
 * the caller blocks until the task ends.
 */
#include "shell/big_stack_thread.h"

#include <pthread.h>

namespace scrivlane::shell {

bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> task) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  const bool sized = pthread_attr_setstacksize(&attributes, stack_bytes) == 0;
  pthread_t thread;
  const bool started =
      sized && pthread_create(
                   &thread, &attributes,
                   [](void* data) -> void* {
                     (*static_cast<std::function<void()>*>(data))();
                     return nullptr;
                   },
                   &task) == 0;
  pthread_attr_destroy(&attributes);
  // The thread reads `task` through a pointer into this frame, so joining before returning keeps
  // that pointer valid for the whole run.
  if (started) pthread_join(thread, nullptr);
  return started;
}

}  // namespace scrivlane::shell
