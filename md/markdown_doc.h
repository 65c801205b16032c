#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/edit.h"
#include "core/rope.h"
#include "md/block.h"
#include "md/definitions.h"

namespace scrivlane::md {

// Where a window went: blocks [first, first + removed) of the old list became [first, first + inserted)
// of the new one, and every other block that started at or after byte `moved_from` of the old text
// moved by `delta` bytes. Nothing else changed.
struct Splice {
  std::size_t first = 0;
  std::size_t removed = 0;
  std::size_t inserted = 0;
  std::size_t moved_from = 0;
  std::ptrdiff_t delta = 0;
};

// What an update changed: the ids that carry new HTML, the ids of the blocks that left the list, and
// whether the whole text was re-parsed; when it was not, where the window went.
struct UpdateResult {
  std::vector<std::uint64_t> ids;
  std::vector<std::uint64_t> dropped;
  bool full = false;
  std::optional<Splice> splice;
};

// The top-level blocks of one open document. It holds no text: the text's one owner is the caller's
// rope (a session's `Doc`), which `update` reads in place for the length of the call.
struct MarkdownDoc {
  std::vector<Block> blocks;
  std::uint64_t next_id = 0;
  bool figure_captions = true;
  // Where definitions and footnote references may lie; an edit near one re-parses the whole text.
  DefinitionSites definitions;
  // How many blocks at the end of the list are footnote definitions: the parser puts them there, in the
  // order of their first reference, so they are out of text order. The blocks before them are in it.
  std::size_t footnote_blocks = 0;

  // Full parse of `text`, which the caller keeps; blocks keep their ids where their HTML matches the old
  // list (one block of lookahead). Returns the newly issued ids in block order.
  std::vector<std::uint64_t> set_text(std::string_view text);

  // set_text on a document not yet parsed, read while it runs: the list's room is taken before its first
  // block, so a block never moves once there, and `final(n, total)` is called, on the parsing thread,
  // with each block added: blocks [0, n) are as the whole parse leaves them, of `total`. Definitions and
  // footnote counts are set after the last call.
  void set_text_streamed(std::string_view text, const std::function<void(std::size_t, std::size_t)>& final);

  // On a document not yet parsed: only the first blocks of a large `text`, at least `count` of them from
  // byte `from` on and one more, as a full parse gives them (md/opening.h), with the ids set_text would give.
  // The rest waits for set_text on a fresh document. False, and nothing changed, when that cannot be shown.
  bool set_opening(std::string_view text, std::size_t from, std::size_t count);

  // After `edits` (ascending, in bytes) turned the text the blocks were made from into `text`: re-parses
  // a window of blocks around the edits, or everything when the window cannot be shown to be enough.
  // The window is copied out of the rope to be parsed; a full parse copies the whole text once, for the
  // parser (which copies every line into its own tree as well). Nothing else is copied.
  UpdateResult update(const Rope& text, std::span<const AppliedEdit> edits);

 private:
  UpdateResult parse_whole(std::string_view text);
  // After a window was spliced in: moves the blocks after it (main blocks from `first` to `main_end`, and
  // the footnotes that lay at or after `old_end`) and the definition sites after it by `delta`.
  void shift_after_window(std::size_t first, std::size_t main_end, std::size_t old_end, std::ptrdiff_t delta,
                          const Rope& text);
};

// Byte offset just past a leading front-matter block, 0 when there is none. Reads no further than the
// line that closes the block or rules it out.
std::size_t frontmatter_end(const Rope& text);
std::size_t frontmatter_end(std::string_view text);

// Moves blocks[from..], which all lie after every edit, by `delta` bytes, and renumbers their lines in
// `text`, the text after the edits: they all move by the same number of lines, so one lookup does.
void shift_blocks(std::span<Block> blocks, std::size_t from, std::ptrdiff_t delta, const Rope& text);

}  // namespace scrivlane::md
