#pragma once

#include <cstddef>
#include <string_view>

namespace scrivlane::md {

// Unicode White_Space, on UTF-8 text (invalid sequences count as non-space).
std::size_t leading_white_space(std::string_view text);   // bytes of white space at the start
std::size_t trailing_white_space(std::string_view text);  // bytes of white space at the end
std::string_view trim_white_space(std::string_view text);
bool is_blank(std::string_view text);  // nothing but white space
// Without dots and white space at either end, however they alternate: a file name left starting
// with a dot (". .x" trimmed once gives ".x") would be hidden.
std::string_view trim_dots_and_white_space(std::string_view text);

// Line breaks, and the spaces and tabs beside them: what lies between blocks and around a window.
constexpr bool is_layout_space(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

}  // namespace scrivlane::md
