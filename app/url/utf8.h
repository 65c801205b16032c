#pragma once

#include <string>
#include <string_view>

namespace scrivlane::url {

// Code points of UTF-8 text; each maximal invalid sequence becomes one U+FFFD.
std::u32string decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);

}  // namespace scrivlane::url
