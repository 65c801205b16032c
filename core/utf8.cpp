/*
 * Counts and converts offsets in UTF-8 text by telling lead bytes from continuation bytes alone,
 * without validating any sequence.
 */
#include "core/utf8.h"

#include "base/byte_masks.h"

namespace scrivlane::utf8 {

namespace {

constexpr bool is_non_bmp_lead(char byte) { return static_cast<unsigned char>(byte) >= 0xF0; }

}  // namespace

TextCounts& TextCounts::operator+=(const TextCounts& other) {
  bytes += other.bytes;
  chars += other.chars;
  non_bmp += other.non_bmp;
  line_breaks += other.line_breaks;
  return *this;
}

// Because counts of adjacent pieces add up, taking a piece's counts off those of a text that
// contains it leaves the counts of the rest.
TextCounts& TextCounts::operator-=(const TextCounts& other) {
  bytes -= other.bytes;
  chars -= other.chars;
  non_bmp -= other.non_bmp;
  line_breaks -= other.line_breaks;
  return *this;
}

TextCounts count(std::string_view text) {
  TextCounts counts{.bytes = text.size()};
  // Sixteen bytes at a time: a whole document is counted when it is opened.
  counts.chars = text.size() - byte_masks::count_continuation(text);
  counts.non_bmp = byte_masks::count_four_byte_leads(text);
  counts.line_breaks = byte_masks::count_equal(text, '\n');
  return counts;
}

std::size_t char_to_byte(std::string_view text, std::size_t char_index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(text[i])) continue;
    if (seen == char_index) return i;
    ++seen;
  }
  return text.size();
}

std::size_t utf16_to_char(std::string_view text, std::size_t utf16) {
  std::size_t chars = 0;
  std::size_t units = 0;
  for (const char byte : text) {
    if (is_continuation(byte)) continue;
    // A four-byte lead starts a character outside the BMP, which takes two UTF-16 units; adding
    // them before the test rounds an offset inside the pair down.
    units += is_non_bmp_lead(byte) ? 2 : 1;
    if (units > utf16) return chars;
    ++chars;
  }
  return chars;
}

std::size_t char_start_at_or_before(std::string_view text, std::size_t byte) {
  // Looks at `byte` and up to three bytes before it, never going below zero; the end of the text
  // counts as a character start.
  for (std::size_t back = 0; back < 4 && back <= byte; ++back) {
    const std::size_t at = byte - back;
    if (at == text.size() || !is_continuation(text[at])) return at;
  }
  return byte;
}

}  // namespace scrivlane::utf8
