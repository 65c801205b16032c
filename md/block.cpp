#include "md/block.h"

namespace scrivlane::md {

std::vector<std::pair<std::uint64_t, std::string>> collect_block_htmls(std::span<const Block> blocks) {
  std::vector<std::pair<std::uint64_t, std::string>> pairs;
  pairs.reserve(blocks.size());
  for (const Block& block : blocks) pairs.emplace_back(block.id, block.html);
  return pairs;
}

}  // namespace scrivlane::md
