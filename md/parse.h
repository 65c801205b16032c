#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlane::md {

// How the end of a block might run on into the text after it.
enum class TailRisk : std::uint8_t {
  None = 0,
  UnclosedFence = 1,
  IndentedCode = 2,
  List = 3,
  HtmlBlock = 4,
  BlockQuote = 5,
};

// One top-level node of a parse, with offsets relative to the parsed text.
struct ParsedBlock {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string html;
  TailRisk risk = TailRisk::None;
};

// Parses a text and renders each top-level node on its own. No result when the parser reports a
// top-level node without a source position.
std::optional<std::vector<ParsedBlock>> parse_blocks(std::string_view text);

}  // namespace scrivlane::md
