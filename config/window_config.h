#pragma once

#include <string_view>

namespace scrivlane::config {

struct LogicalSize {
  int width = 0;
  int height = 0;
};

// The single window the application opens. Settings not listed keep the toolkit's defaults:
// resizable, decorated, visible and focused at creation, not full-screen.
struct MainWindowConfig {
  std::string_view label;
  std::string_view page;
  std::string_view title;
  LogicalSize inner_size;
  LogicalSize min_inner_size;
  bool zoom_shortcuts = false;
  bool drag_drop = true;
};

}  // namespace scrivlane::config
