#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "render/highlight_error.h"

namespace scrivlane::render {

struct GrammarEntry;
struct GrammarSet;

// The code as HTML: the text escaped, inside nested spans that follow the scope stack, each
// scope a span whose classes are its dot-separated parts with the prefix "tok-". Without a
// grammar the code is plain text. Any line that cannot be highlighted fails the whole code.
Result<std::string, HighlightError> highlight_to_html(const GrammarSet& set, const GrammarEntry* grammar,
                                                      std::string_view code);

}  // namespace scrivlane::render
