#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace scrivlane::md {

// The byte offsets at which the lines of a text start: 0, then the offset past every '\n'.
struct LineIndex {
  std::vector<std::size_t> starts;
  std::size_t len = 0;

  static LineIndex build(std::string_view text);

  // 1-based line of a byte offset: how many line starts are at or before it.
  std::size_t line_of(std::size_t offset) const;
};

}  // namespace scrivlane::md
