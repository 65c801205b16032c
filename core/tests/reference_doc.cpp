/*
 * Holds the naive model as one char32_t per decoded character and re-encodes it when text is asked
 * for. Every offset conversion is a fresh linear walk. apply_edits checks the whole batch before
 * changing anything, so a refused batch leaves the characters as they were.
 */
#include "core/tests/reference_doc.h"

#include <algorithm>

namespace scrivlane::testing {

namespace {

std::u32string decode(std::string_view utf8) {
  std::u32string chars;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The lead byte keeps 7 minus length payload bits. For example, 0xC3 0xA9 gives (0x03 << 6) |
    // 0x29 = 0xE9.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    chars.push_back(value);
    i += length;
  }
  return chars;
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
std::size_t utf16_length(char32_t c) { return c < 0x10000 ? 1 : 2; }

void encode(char32_t c, std::string& out) {
  const std::size_t length = utf8_length(c);
  if (length == 1) {
    out.push_back(static_cast<char>(c));
    return;
  }
  const unsigned char leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // The highest bits go into the lead byte, and each continuation byte takes the next six bits,
  // highest first, as k counts down from length - 2 to 0.
  out.push_back(static_cast<char>(leads[length] | (c >> (6 * (length - 1)))));
  for (std::size_t k = length - 1; k-- > 0;) out.push_back(static_cast<char>(0x80 | ((c >> (6 * k)) & 0x3F)));
}

}  // namespace

ReferenceDoc::ReferenceDoc(std::string_view utf8) : chars_(decode(utf8)) {}

std::string ReferenceDoc::text() const {
  std::string out;
  for (const char32_t c : chars_) encode(c, out);
  return out;
}

std::size_t ReferenceDoc::len_bytes() const { return char_to_byte(chars_.size()); }

std::size_t ReferenceDoc::len_utf16() const {
  std::size_t units = 0;
  for (const char32_t c : chars_) units += utf16_length(c);
  return units;
}

std::size_t ReferenceDoc::utf16_to_char(std::size_t utf16) const {
  std::size_t units = 0;
  for (std::size_t i = 0; i < chars_.size(); ++i) {
    units += utf16_length(chars_[i]);
    // Units are added before the comparison, so an offset between a surrogate pair's halves
    // returns that character: for '😀', offset 1 gives 0 and offset 2 gives 1.
    if (units > utf16) return i;
  }
  return chars_.size();
}

std::size_t ReferenceDoc::char_to_byte(std::size_t char_index) const {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < std::min(char_index, chars_.size()); ++i) bytes += utf8_length(chars_[i]);
  return bytes;
}

Result<std::vector<AppliedEdit>, EditError> ReferenceDoc::apply_edits(std::span<const Edit> edits) {
  for (std::size_t i = 1; i < edits.size(); ++i) {
    // Order is checked for the whole batch before bounds, so an ascending batch is reported as
    // unordered even when it is also out of range. An equal start and end, as with touching edits
    // or two inserts at one offset, passes.
    if (edits[i - 1].start < edits[i].end) return Err{EditError{.kind = EditError::Kind::Unordered}};
  }
  const std::size_t len = len_utf16();
  for (const Edit& edit : edits) {
    if (edit.start > edit.end || edit.end > len) {
      return Err{EditError{.kind = EditError::Kind::OutOfRange, .start = edit.start, .end = edit.end, .len = len}};
    }
  }
  std::u32string rebuilt;
  std::vector<AppliedEdit> applied;
  std::size_t copied = 0;  // characters of the old text already placed
  std::size_t new_bytes = 0;
  // Walking the batch backwards visits the edits in ascending order. The rounded-down mapping
  // never decreases, so start stays at least `copied` even when it rounds onto the previous edit's
  // end.
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    const std::size_t start = utf16_to_char(edit->start);
    const std::size_t end = utf16_to_char(edit->end);
    rebuilt.append(chars_, copied, start - copied);
    new_bytes += char_to_byte(start) - char_to_byte(copied);
    rebuilt.append(decode(edit->insert));
    // Old offsets are bytes of the unchanged old text; new offsets are bytes of what has been
    // rebuilt so far.
    applied.push_back({.old_start = char_to_byte(start),
                       .old_end = char_to_byte(end),
                       .new_start = new_bytes,
                       .new_end = new_bytes + edit->insert.size()});
    new_bytes += edit->insert.size();
    copied = end;
  }
  rebuilt.append(chars_, copied);
  chars_ = std::move(rebuilt);
  return applied;
}

}  // namespace scrivlane::testing
