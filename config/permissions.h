#pragma once

#include <array>
#include <string_view>

namespace scrivlane::config {

// Who may call native commands: only the view of one window, and only while it shows the app's own origin.
// No other window and no remote page is granted anything.
struct Permissions {
  std::string_view window_label;
  std::array<std::string_view, 9> core_sets;
  // Of the dialog facility, these requests are allowed.
  std::array<std::string_view, 3> dialog_requests;
};

struct Caller {
  std::string_view window_label;
  std::string_view origin;
};

bool may_call_commands(const Permissions& permissions, const Caller& caller, std::string_view app_origin);
bool dialog_allowed(const Permissions& permissions, std::string_view request);

}  // namespace scrivlane::config
