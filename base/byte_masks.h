#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The passes that read a whole document (checking, counting and escaping it) take sixteen bytes at a
// time: a run of ordinary bytes is passed over at once, and the next byte that matters is found by its
// bit in a mask (bit i for byte i). Counts add up byte-wise tallies instead of bits.
namespace scrivlane::byte_masks {

constexpr std::size_t kWidth = 16;

// The first set bit of a non-zero mask.
inline int first(std::uint32_t mask) { return __builtin_ctz(mask); }

namespace detail {

// One byte at a time, for the last few bytes of a text (and every byte where there is no SSE2).
inline bool equal(unsigned char b, char c) { return b == static_cast<unsigned char>(c); }
inline bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
inline bool four_byte_lead(unsigned char b) { return b >= 0xF0; }

}  // namespace detail

#if defined(__SSE2__)

namespace detail {

inline __m128i load(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline std::uint32_t bits(__m128i m) { return static_cast<std::uint32_t>(_mm_movemask_epi8(m)); }

inline __m128i equal(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// UTF-8 continuation bytes, 0x80-0xBF: below -64 as signed bytes.
inline __m128i continuation(__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(-64)); }
// 0xF0-0xFF: -16 to -1 as signed bytes.
inline __m128i four_byte_lead(__m128i v) {
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-17)), _mm_cmplt_epi8(v, _mm_setzero_si128()));
}

// How many bytes of `text` `match` picks: all ones where a byte counts, or true of a single byte.
template <class Match>
std::size_t count(std::string_view text, Match match) {
  std::size_t total = 0;
  std::size_t i = 0;
  while (text.size() - i >= kWidth) {
    // A byte-wise tally holds 255 blocks.
    const std::size_t blocks = std::min<std::size_t>((text.size() - i) / kWidth, 255);
    __m128i tally = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, i += kWidth) tally = _mm_sub_epi8(tally, match(load(text.data() + i)));
    const __m128i sums = _mm_sad_epu8(tally, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) + static_cast<std::size_t>(_mm_extract_epi16(sums, 4));
  }
  for (; i < text.size(); ++i) total += match(static_cast<unsigned char>(text[i])) ? 1 : 0;
  return total;
}

}  // namespace detail

// Bytes at or past 0x80.
inline std::uint32_t high(const char* p) { return detail::bits(detail::load(p)); }

// Bytes a JSON string does not hold as they are, and bytes at or past 0x80 (which must be checked):
// as signed bytes everything below 0x20, and the quote and the backslash.
inline std::uint32_t json_special(const char* p) {
  const __m128i v = detail::load(p);
  const __m128i below = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  return detail::bits(_mm_or_si128(below, _mm_or_si128(detail::equal(v, '"'), detail::equal(v, '\\'))));
}

// "]:" starting at each byte (reads one byte past the sixteen).
inline std::uint32_t bracket_colon(const char* p) {
  return detail::bits(_mm_and_si128(detail::equal(detail::load(p), ']'), detail::equal(detail::load(p + 1), ':')));
}

#else

namespace detail {

template <class Pred>
std::uint32_t mask_of(const char* p, Pred pred) {
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < kWidth; ++i) m |= static_cast<std::uint32_t>(pred(static_cast<unsigned char>(p[i]))) << i;
  return m;
}

template <class Match>
std::size_t count(std::string_view text, Match match) {
  std::size_t total = 0;
  for (const char c : text) total += match(static_cast<unsigned char>(c)) ? 1 : 0;
  return total;
}

}  // namespace detail

inline std::uint32_t high(const char* p) { return detail::mask_of(p, [](unsigned char b) { return b >= 0x80; }); }
inline std::uint32_t json_special(const char* p) {
  return detail::mask_of(p, [](unsigned char b) { return b < 0x20 || b >= 0x80 || b == '"' || b == '\\'; });
}
inline std::uint32_t bracket_colon(const char* p) {
  std::uint32_t m = 0;
  for (std::size_t i = 0; i < kWidth; ++i) m |= static_cast<std::uint32_t>(p[i] == ']' && p[i + 1] == ':') << i;
  return m;
}

#endif

inline std::size_t count_equal(std::string_view text, char c) {
  return detail::count(text, [c](auto v) { return detail::equal(v, c); });
}

// UTF-8 continuation bytes, 0x80-0xBF.
inline std::size_t count_continuation(std::string_view text) {
  return detail::count(text, [](auto v) { return detail::continuation(v); });
}

// Lead bytes of four-byte UTF-8 sequences, and the bytes past them that no sequence uses: 0xF0-0xFF.
inline std::size_t count_four_byte_leads(std::string_view text) {
  return detail::count(text, [](auto v) { return detail::four_byte_lead(v); });
}

}  // namespace scrivlane::byte_masks
