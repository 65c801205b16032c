#pragma once

#include <string_view>

namespace scrivlane::exporting {

// The style sheet and script every exported file carries, so that it reads offline and on its own:
// the page (header, contents column that follows the reader, footer) and the slide deck.
extern const std::string_view kPageCss;
extern const std::string_view kPageScript;
extern const std::string_view kDeckCss;
extern const std::string_view kDeckScript;

}  // namespace scrivlane::exporting
