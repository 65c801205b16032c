/*
 * Defines the main window's handler: every event other than Destroyed returns at once, doing
 * nothing.
 */
#include "shell/window_events.h"

#include <variant>

namespace scrivlane::shell {

void on_window_event(Platform& platform, const WindowEvent& event, const std::function<void()>& send_closing_report) {
  if (!std::holds_alternative<WindowEvent::Destroyed>(event.what)) return;
  send_closing_report();
  platform.exit(0);
}

}  // namespace scrivlane::shell
