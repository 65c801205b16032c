#pragma once

#include <functional>

namespace scrivlane::shell::gtk {

// Runs `task` on the main loop soon. Safe from any thread, and it needs no platform object, so replies
// that arrive while the application shuts down touch nothing already gone.
void post_to_main_loop(std::function<void()> task);

}  // namespace scrivlane::shell::gtk
