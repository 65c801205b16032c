#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "md/block.h"

namespace scrivlane::md {

// One top-level node of a parse, with offsets relative to the parsed text, and what the parser knew
// about it that later steps need: a code block's code, and how the block's end might run on.
struct ParsedBlock {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string html;
  std::optional<CodeBlock> code;
  TailRisk risk = TailRisk::None;
  // A footnote definition: the parser lists these after every other block, numbered by first use.
  bool footnote = false;
};

// Parses a text and renders each top-level node on its own; with `figures`, a paragraph holding
// nothing but one titled image becomes a figure. No result when the parser reports a top-level
// node without a source position.
std::optional<std::vector<ParsedBlock>> parse_blocks(std::string_view text, bool figures);

// parse_blocks a block at a time, for callers that use the first blocks while the later ones render:
// `count` once with the number of blocks, then `each` with every block in order. False, and no block
// handed out, where parse_blocks has no result. Each block's part of the parser's tree is let go once
// the block is rendered.
bool parse_blocks_each(std::string_view text, bool figures, const std::function<void(std::size_t)>& count,
                       const std::function<void(ParsedBlock&&)>& each);

}  // namespace scrivlane::md
