#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/edit.h"
#include "core/rope.h"
#include "md/block.h"

namespace scrivlane::md {

// What an update changed: the ids that carry new HTML, the ids of the blocks that left the list, and
// whether the whole text was re-parsed.
struct UpdateResult {
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> dropped;
  bool full = false;
};

// The top-level blocks of one open document. It holds no text: the text's one owner is the caller's
// rope (a session's `Doc`), which `update` reads in place for the length of the call.
struct MarkdownDoc {
  std::vector<Block> blocks;
  std::uint64_t next_id = 0;
  bool figure_captions = true;
  // Whether the text holds a link reference or footnote definition; such text is always re-parsed whole,
  // and so is the edit that removes the last definition.
  bool has_definitions = false;

  // Full parse of `text`, which the caller keeps; blocks keep their ids where their HTML matches the old
  // list (one block of lookahead). Returns the newly issued ids in block order.
  std::vector<std::uint64_t> set_text(std::string_view text);

  // After `edits` (ascending, in bytes) turned the text the blocks were made from into `text`: re-parses
  // a window of blocks around the edits, or everything when the window cannot be shown to be enough.
  // The window is copied out of the rope to be parsed; a full parse copies the whole text once, for the
  // parser (which copies every line into its own tree as well). Nothing else is copied.
  UpdateResult update(const Rope& text, std::span<const AppliedEdit> edits);

 private:
  UpdateResult parse_whole(std::string_view text);
};

// Byte offset just past a leading front-matter block, 0 when there is none. Reads no further than the
// line that closes the block or rules it out.
std::size_t frontmatter_end(const Rope& text);

// Moves blocks[from..], which all lie after every edit, by `delta` bytes, and renumbers their lines in
// `text`, the text after the edits: they all move by the same number of lines, so one lookup does.
void shift_blocks(std::vector<Block>& blocks, std::size_t from, std::ptrdiff_t delta, const Rope& text);

}  // namespace scrivlane::md
