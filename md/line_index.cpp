/*
 * Records where each line starts, so that a byte offset maps to a line by binary search.
 */
#include "md/line_index.h"

#include <algorithm>
#include <cstring>

namespace scrivlane::md {

LineIndex LineIndex::build(std::string_view text) {
  LineIndex index;
  index.len = text.size();
  index.starts.push_back(0);
  const char* const base = text.data();
  const char* p = base;
  const char* const end = base + text.size();
  while (p < end) {
    // memchr jumps from one newline to the next instead of testing each byte.
    const auto* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (nl == nullptr) break;
    p = nl + 1;
    index.starts.push_back(static_cast<std::size_t>(p - base));
  }
  return index;
}

std::size_t LineIndex::line_of(std::size_t offset) const {
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
}

}  // namespace scrivlane::md
