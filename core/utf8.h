#pragma once

#include <cstddef>
#include <string_view>

namespace scrivlane::utf8 {

// Byte, character (Unicode scalar), non-BMP and line-break ('\n') counts of a piece of UTF-8 text.
// Counting looks at single bytes only (lead bytes, four-byte leads and '\n'), so the counts of
// adjacent pieces add up to the counts of their concatenation even when the text is malformed.
struct TextCounts {
  std::size_t bytes = 0;
  std::size_t chars = 0;
  std::size_t non_bmp = 0;
  std::size_t line_breaks = 0;

  std::size_t utf16() const { return chars + non_bmp; }

  TextCounts& operator+=(const TextCounts& other);
  TextCounts& operator-=(const TextCounts& other);
  friend bool operator==(const TextCounts&, const TextCounts&) = default;
};

constexpr bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

TextCounts count(std::string_view text);

// Byte offset at which character `char_index` starts; text.size() past the last character.
std::size_t char_to_byte(std::string_view text, std::size_t char_index);

// Character index at UTF-16 offset `utf16`. An offset between the two halves of a surrogate pair
// rounds down to its character; offsets past the end give the character count.
std::size_t utf16_to_char(std::string_view text, std::size_t utf16);

// The nearest character start at or before `byte`, looking back at most three bytes
// (malformed text is then cut where asked).
std::size_t char_start_at_or_before(std::string_view text, std::size_t byte);

}  // namespace scrivlane::utf8
