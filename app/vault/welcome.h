#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "app/command/command_table.h"

namespace scrivlane::vault {

inline constexpr std::string_view kWelcomeName = "你好，写作者.md";
inline constexpr std::string_view kWelcomeMarker = "welcome-seeded";
extern const std::string_view kWelcomeText;

// On the first start only (no "welcome-seeded" in the application-data folder): writes the marker,
// then the welcome note into the default workspace folder, and answers the note's path. An existing
// note of that name is kept and answered. None on every later call and on any failure; the marker
// comes first, so a failure is never retried.
std::optional<std::filesystem::path> seed_welcome();

}  // namespace scrivlane::vault
