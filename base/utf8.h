#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace scrivlane {

// Length of the well-formed UTF-8 sequence at text[pos], or 0 when it is ill-formed.
// `consumed` gets the bytes to skip: the sequence, or the maximal ill-formed subpart (at least 1).
std::size_t utf8_sequence(std::string_view text, std::size_t pos, std::size_t& consumed);

bool is_valid_utf8(std::string_view text);

// The text with every ill-formed subpart replaced by U+FFFD; used wherever a path becomes text.
std::string lossy_utf8(std::string_view text);

// Code points of UTF-8 text; each maximal ill-formed subpart becomes one U+FFFD.
std::u32string decode_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);

}  // namespace scrivlane
