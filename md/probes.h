#pragma once

#include <cstddef>
#include <string_view>

#include "core/rope.h"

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
// Some line holds a link reference or footnote definition ("[label]:" near its start, also after
// block-quote and list markers; "[^label]:" anywhere). Such definitions act on the whole document.
bool has_reference_definition(std::string_view text);
// Whether a definition sits in the runs of non-blank lines that hold bytes `from` to `to`, read in
// place from the rope. The scan state starts afresh after every blank line, so when the rest of the
// text holds no definition this tells whether the whole text does, at the cost of those runs only.
bool has_reference_definition_near(const Rope& text, std::size_t from, std::size_t to);

}  // namespace scrivlane::md
