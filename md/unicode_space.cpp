/*
 * Measures Unicode White_Space on UTF-8 text: space_at gives the byte length of a white-space
 * character at an offset, char_start_before finds where the character ending at an offset begins,
 * and the scans and trims walk whole characters with these two.
 */
#include "md/unicode_space.h"

#include <cstdint>

namespace scrivlane::md {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length in bytes of the white-space character starting at text[i], or 0.
std::size_t space_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return is_white_space(b) ? 1 : 0;
  std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  // The lead byte's high bits give the length, and 0x7F >> len masks them off: for U+00A0 (C2 A0),
  // len is 2, c starts at 0x02 and becomes (0x02 << 6) | 0x20 = 0xA0, so 2 is returned.
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return is_white_space(c) ? len : 0;
}

// Start of the character that ends at text[end - 1].
std::size_t char_start_before(std::string_view text, std::size_t end) {
  // Steps back over at most three continuation bytes; end must be above zero.
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return i;
}

}  // namespace

std::size_t leading_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = space_at(text, i);
    if (len == 0) break;
    i += len;
  }
  return i;
}

std::size_t trailing_white_space(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = char_start_before(text, end);
    // Stops unless the whole character before end is one white-space character.
    if (space_at(text, start) != end - start) break;
    end = start;
  }
  return text.size() - end;
}

std::string_view trim_white_space(std::string_view text) {
  text.remove_prefix(leading_white_space(text));
  text.remove_suffix(trailing_white_space(text));
  return text;
}

bool is_blank(std::string_view text) { return leading_white_space(text) == text.size(); }

std::string_view trim_dots_and_white_space(std::string_view text) {
  // Repeats until a pass removes nothing: "." becomes empty, and the pass on the empty view
  // returns it.
  for (;;) {
    const std::size_t first = text.find_first_not_of('.');
    const std::string_view trimmed =
        trim_white_space(first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of('.') - first + 1));
    if (trimmed.size() == text.size()) return trimmed;
    text = trimmed;
  }
}

}  // namespace scrivlane::md
