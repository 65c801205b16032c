#include "shell/window_events.h"

#include <variant>

namespace scrivlane::shell {

void on_window_event(Platform& platform, const WindowEvent& event) {
  if (std::holds_alternative<WindowEvent::Destroyed>(event.what)) platform.exit(0);
}

}  // namespace scrivlane::shell
