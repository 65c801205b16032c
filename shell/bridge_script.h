#pragma once

#include <string_view>

namespace scrivlane::shell {

// The page's side of the native bridge (shell/bridge.js), injected into every page of the app's origin.
std::string_view bridge_script();

}  // namespace scrivlane::shell
