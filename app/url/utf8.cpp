/*
 * Converts between UTF-8 bytes and code points. Decoding picks a sequence length from the lead
 * byte, checks the second byte against a narrowed range and the rest as continuation bytes, and
 * turns each lead that cannot start a sequence, or each sequence cut short, into one U+FFFD.
 * Encoding writes a code point in one to four bytes, chosen by its size.
 */
#include "app/url/utf8.h"

namespace scrivlane::url {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Each step consumes at least one byte and pushes one code point, so the output never has more
  // code points than the text has bytes.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t c = 0;
    // The second byte's range rules out overlong forms, surrogates and values past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only give overlong two-byte forms; F5 to FF and
    // stray continuation bytes fall to the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, c = lead & 0x0F;
      // E0 80 80 would be an overlong U+0000; requiring A0..BF after E0 refuses it, and capping ED
      // at 9F keeps out the surrogates D800..DFFF.
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, c = lead & 0x07;
      // F0 needs at least 90 so nothing below U+10000 is accepted again, and F4 stops at 8F so the
      // largest value is U+10FFFF.
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < text.size()) {
      const auto byte = static_cast<unsigned char>(text[i + taken]);
      const bool fits = taken == 1 ? byte >= low && byte <= high : is_continuation(byte);
      if (!fits) break;
      c = (c << 6) | (byte & 0x3F);
      ++taken;
    }
    // For E2 82 followed by 'A', taken is 2 against a length of 3: one U+FFFD is written, i moves
    // by 2, and 'A' is decoded on the next pass.
    out.push_back(taken == length ? c : kReplacement);
    i += taken;
  }
  return out;
}

// U+20AC takes the three-byte branch: 0x20AC >> 12 is 2, giving E2, then 82 and AC.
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

}  // namespace scrivlane::url
