#pragma once

#include <string>
#include <string_view>

namespace scrivlane::render {

// Appends text with & < > " escaped, for element content and attribute values alike: the four
// characters the Markdown parser escapes, so a language name reads in our class as in its HTML.
void append_escaped(std::string& out, std::string_view text);

}  // namespace scrivlane::render
