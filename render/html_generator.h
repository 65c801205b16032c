#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "render/highlight_error.h"

namespace scrivlane::render {

struct GrammarEntry;
struct GrammarSet;

// Appends the code as HTML to `out`: the text escaped, inside nested spans that follow the scope
// stack, each scope a span whose classes are its dot-separated parts with the prefix "tok-". Without
// a grammar the code is plain text. Any line that cannot be highlighted fails the whole code, and
// `out` then holds part of it. Written in place, as a separate string per block would be allocated,
// copied and freed again, which for large blocks costs more than the copy (the heap grows and shrinks).
Status<HighlightError> append_highlighted_html(const GrammarSet& set, const GrammarEntry* grammar,
                                               std::string_view code, std::string& out);

}  // namespace scrivlane::render
