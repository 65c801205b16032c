#include "shell/launcher.h"

#include <gio/gio.h>

namespace scrivlane::shell {

Status<std::string> launch_default_for_uri(std::string_view uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(uri).c_str(), nullptr, &error)) return Unit{};
  std::string text = error != nullptr ? error->message : "unknown failure";
  g_clear_error(&error);
  return Err{std::move(text)};
}

}  // namespace scrivlane::shell
