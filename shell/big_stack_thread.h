#pragma once

#include <cstddef>
#include <functional>

namespace scrivlane::shell {

// Runs `task` on a new thread with a stack of `stack_bytes` and waits for it. False when no such thread
// could be created (the task then has not run).
bool run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> task);

}  // namespace scrivlane::shell
