/*
 * Validates, repairs, decodes and encodes UTF-8. utf8_sequence is the one classifier:
 * is_valid_utf8 stops at its first zero, lossy_utf8 writes U+FFFD for each rejected span, and
 * decode_utf8 builds code points from accepted sequences, all advancing by its `consumed` count.
 * append_utf8 turns one code point back into bytes.
 */
#include "base/utf8.h"

#include "base/byte_masks.h"

namespace scrivlane {

std::size_t utf8_sequence(std::string_view text, std::size_t pos, std::size_t& consumed) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  // Starting at 1 makes a bad lead or bad second byte skip exactly one byte; each accepted
  // continuation byte raises it by one.
  consumed = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  else return 0;
  // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
  if (lead == 0xE0) low = 0xA0;
  else if (lead == 0xED) high = 0x9F;
  else if (lead == 0xF0) low = 0x90;
  else if (lead == 0xF4) high = 0x8F;
  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut off by the end of the text is ill-formed, and consumed then covers only its
    // valid prefix.
    if (pos + i >= text.size()) return 0;
    const unsigned char c = byte(pos + i);
    const bool ok = i == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
    if (!ok) return 0;
    consumed = i + 1;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  std::size_t consumed = 0;
  while (pos < text.size()) {
    // Runs of ASCII, most of a document, are passed over sixteen bytes at a time.
    if (text.size() - pos >= byte_masks::kWidth) {
      const std::uint32_t high = byte_masks::high(text.data() + pos);
      if (high == 0) {
        pos += byte_masks::kWidth;
        continue;
      }
      pos += static_cast<std::size_t>(byte_masks::first(high));
    } else if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (utf8_sequence(text, pos, consumed) == 0) return false;
    pos += consumed;
  }
  return true;
}

std::string lossy_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t consumed = 0;
  while (pos < text.size()) {
    // Each maximal ill-formed span becomes one U+FFFD (EF BF BD); a well-formed sequence is copied
    // unchanged.
    if (utf8_sequence(text, pos, consumed) == 0) out += "\xEF\xBF\xBD";
    else out.append(text.substr(pos, consumed));
    pos += consumed;
  }
  return out;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  std::size_t consumed = 0;
  while (pos < text.size()) {
    const std::size_t length = utf8_sequence(text, pos, consumed);
    if (length == 0) {
      out.push_back(0xFFFD);
    } else {
      const auto lead = static_cast<unsigned char>(text[pos]);
      // The lead keeps only its payload bits: 0x7F >> 2 = 0x1F for two bytes, 0x0F for three, 0x07
      // for four; e.g. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      char32_t c = length == 1 ? lead : lead & (0x7F >> length);
      for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
      out.push_back(c);
    }
    pos += consumed;
  }
  return out;
}

// The byte count follows the value: below 0x80 one byte, below 0x800 two, below 0x10000 three,
// else four; e.g. U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace scrivlane
