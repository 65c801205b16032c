/*
 * Checks callers and dialog requests against fixed permissions by exact string equality: label and
 * origin must both match, and a request must be listed.
 */
#include "config/permissions.h"

#include <algorithm>

namespace scrivlane::config {

bool may_call_commands(const Permissions& permissions, const Caller& caller, std::string_view app_origin) {
  return caller.window_label == permissions.window_label && caller.origin == app_origin;
}

bool dialog_allowed(const Permissions& permissions, std::string_view request) {
  return std::ranges::find(permissions.dialog_requests, request) != permissions.dialog_requests.end();
}

}  // namespace scrivlane::config
