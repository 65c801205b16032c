#pragma once

#include <string>
#include <string_view>

namespace scrivlane::render {

// Appends text with & < > " escaped, for element content and attribute values alike.
void append_escaped(std::string& out, std::string_view text);

// Undoes the block renderer's escaping of code: &lt; &gt; &quot; &amp;, left to right, without
// rescanning its own output. Every other & stays as it is.
std::string decode_code_entities(std::string_view text);

}  // namespace scrivlane::render
