#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/edit.h"

namespace scrivlane::testing {

// `pick(lo, hi)` returns a number in [lo, hi]; the tests draw it from a seeded generator, the fuzz
// target from its input.

// Text made of pieces that stress the conversions: two-, three- and four-byte characters,
// combining marks and every kind of line break.
template <class Pick>
std::string random_text(Pick& pick, std::uint64_t pieces) {
  static constexpr std::string_view kPieces[] = {"a", "b", "Z", " ", "\n", "\r\n", "\r", "é", "中", "文",
                                                 "😀", "𝄞", "e\u0301", "\t", "#"};
  std::string text;
  for (std::uint64_t i = 0; i < pieces; ++i) text.append(kPieces[pick(0, std::size(kPieces) - 1)]);
  return text;
}

// A batch for a document of UTF-16 length `len`: mostly well-formed (descending, touching now and
// then, offsets inside surrogate pairs, large deletions and insertions, sizes that keep the text
// around a few dozen kilobytes), sometimes broken in one way.
template <class Pick>
std::vector<Edit> random_batch(Pick& pick, std::uint64_t len) {
  const std::uint64_t count = pick(0, 5);
  std::vector<Edit> batch;
  std::uint64_t cursor = len;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t end = cursor - pick(0, std::min(cursor, std::max<std::uint64_t>(1, len / count)));
    const std::uint64_t roll = pick(0, 63);
    const std::uint64_t width = roll == 0  ? end
                                : roll < 8 ? pick(0, std::min(end, len / 16 + 1))
                                           : pick(0, std::min<std::uint64_t>(end, 6));
    const std::uint64_t pieces = pick(0, 15) == 0 ? pick(100, 1500) : pick(0, 4);
    batch.push_back({.start = end - width, .end = end, .insert = random_text(pick, pieces)});
    cursor = end - width;
  }
  if (batch.empty()) return batch;
  Edit& victim = batch[pick(0, batch.size() - 1)];
  switch (pick(0, 31)) {
    case 0:
      std::reverse(batch.begin(), batch.end());
      break;
    case 1:
      victim.end = len + pick(1, 3);
      break;
    case 2:
      victim.start = victim.end + pick(1, 3);
      break;
    default:
      break;
  }
  return batch;
}

}  // namespace scrivlane::testing
