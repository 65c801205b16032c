#pragma once

#include <string>
#include <string_view>

namespace scrivlane::session {

// A top-level code block's HTML with class-annotated code; any other HTML unchanged. Every session
// shares one renderer: renderers only point at the process-wide grammar and theme sets.
std::string highlight_block(std::string_view html);

// The style sheets of "base16-ocean.dark" and "InspiredGitHub", made once per process.
const std::string& dark_css();
const std::string& light_css();

}  // namespace scrivlane::session
