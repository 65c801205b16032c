#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <span>
#include <vector>

namespace scrivlane::md {

// One top-level Markdown block: its HTML (code not yet highlighted), a stable id, its byte range
// in the document and the 1-based line on which it starts.
struct Block {
  std::string html;
  std::uint64_t id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t line = 0;

  friend bool operator==(const Block&, const Block&) = default;
};

// (id, copy of the HTML) for each block of a run, in order.
std::vector<std::pair<std::uint64_t, std::string>> collect_block_htmls(std::span<const Block> blocks);

}  // namespace scrivlane::md
