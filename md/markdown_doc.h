#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/edit.h"
#include "md/block.h"
#include "md/line_index.h"
#include "md/parse.h"

namespace scrivlane::md {

// What an incremental update re-rendered: the ids that carry new HTML, and whether the whole text was re-parsed.
struct UpdateResult {
  std::vector<std::uint64_t> ids;
  bool full = false;
};

// The text of one open document and its top-level blocks.
struct MarkdownDoc {
  std::string text;
  std::vector<Block> blocks;
  std::uint64_t next_id = 0;
  bool figure_captions = true;
  // Whether `text` holds a link reference or footnote definition; such text is always re-parsed whole,
  // and so is the edit that removes the last definition.
  bool has_definitions = false;

  // Full parse; blocks keep their ids where their HTML matches the old list (one block of lookahead).
  // Returns the newly issued ids in block order.
  std::vector<std::uint64_t> set_text(std::string text);

  // Re-parses a window of blocks around the edits, or everything when the window cannot be proven enough.
  UpdateResult update(std::string text, std::span<const AppliedEdit> edits);

  // Byte offset just past a leading front-matter block, 0 when there is none.
  std::size_t frontmatter_end() const;

  // parse_blocks plus the figure rewrite.
  std::optional<std::vector<ParsedBlock>> render_region(std::string_view region) const;
};

// Moves blocks[from..] by delta bytes and recomputes their lines from the new text's line starts.
void shift_blocks(std::vector<Block>& blocks, std::size_t from, std::ptrdiff_t delta, const LineIndex& lines);

}  // namespace scrivlane::md
