#pragma once

#include "shell/platform.h"

namespace scrivlane::shell {

// The main window's handler: the application quits, with exit code 0, when the window is destroyed and
// only then. A close request is the page's to decide.
void on_window_event(Platform& platform, const WindowEvent& event);

}  // namespace scrivlane::shell
