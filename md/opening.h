#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "md/parse.h"

namespace scrivlane::md {

// The first blocks of a large text, parsed from a stretch at its start no longer than they need: every
// top-level block that another one follows within the stretch is closed, and comes out as a parse of the
// whole text gives it, unless a link or footnote label it uses is defined only further on (the one thing
// that reaches back across the text). Answers at least `count` blocks that start at or after `from`, and
// one more, when that can be shown; no result when it cannot (such a label, or blocks that take more
// than a quarter of the text, where the whole parse is about as quick).
std::optional<std::vector<ParsedBlock>> opening_blocks(std::string_view text, std::size_t from, std::size_t count,
                                                       bool figures);

}  // namespace scrivlane::md
