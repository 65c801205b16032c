#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/shared.h"

namespace scrivlane::network {

// The page's reports are admitted at most once per this window, per event name.
inline constexpr std::chrono::seconds kThrottleWindow{60};

// Event name to the instant of its last admitted report. Never pruned: there are three names.
using ThrottleTable = Shared<std::unordered_map<std::string, std::chrono::steady_clock::time_point>>;

// True, and `now` stored for the name, when the name has no admitted report within the window
// before `now`; a refusal leaves the stored instant as it was. The lock is held for the lookup
// and the update only.
bool report_admits(ThrottleTable& table, std::string_view event, std::chrono::steady_clock::time_point now);

}  // namespace scrivlane::network
