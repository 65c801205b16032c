#pragma once

#include <string>
#include <string_view>

namespace scrivlane::render {

// The style sheet of a built-in theme ("base16-ocean.dark" or "InspiredGitHub") with the "tok-"
// class scheme. A missing theme is a broken invariant and stops the process.
std::string theme_css(std::string_view theme_name);

// The dark and light sheets, each generated once per process and kept for its life.
const std::string& dark_theme_css();
const std::string& light_theme_css();

}  // namespace scrivlane::render
