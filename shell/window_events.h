#pragma once

#include <functional>

#include "shell/platform.h"

namespace scrivlane::shell {

// The main window's handler: the application quits, with exit code 0, when the window is destroyed and
// only then. Before asking the loop to end it sends the closing usage report, which holds the main
// thread for at most the report's time-out. A close request is the page's to decide.
void on_window_event(Platform& platform, const WindowEvent& event, const std::function<void()>& send_closing_report);

}  // namespace scrivlane::shell
