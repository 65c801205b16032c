#pragma once

#include <cstddef>
#include <string_view>


namespace scrivlane::md {

// Questions the incremental re-parse asks about the text around a window.

// Some line from `offset` on is not blank.
bool has_content_after(std::string_view text, std::size_t offset);
// The first non-blank line from `offset` on begins with a space or a tab.
bool next_content_line_indented(std::string_view text, std::size_t offset);
// The first non-blank line from `offset` on begins with a bullet or ordered list marker.
bool next_line_is_list_item(std::string_view text, std::size_t offset);
// The line that holds `offset` begins with a space or a tab.
bool line_is_indented(std::string_view text, std::size_t offset);
// A block quote placed right before `text` would take its first line in as a lazy continuation.
bool quote_absorbs_next(std::string_view text);

}  // namespace scrivlane::md
