#pragma once

#include <string_view>

namespace scrivlane::md {

// The CommonMark HTML-block kinds that end only at their own end marker (script/pre/style/textarea,
// comment, processing instruction, declaration, CDATA: kinds 1 to 5) can swallow the text after them.
// Returns that kind for an HTML block's first line, or 0 for the kinds that end at a blank line.
int html_block_end_marker_kind(std::string_view first_line);

// Whether `line` holds the end marker of an HTML block of that kind (1 to 5).
bool html_block_ends_on(int kind, std::string_view line);

}  // namespace scrivlane::md
