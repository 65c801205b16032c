/*
 * Builds and keeps MarkdownDoc's block list through full parses that carry ids over from the old
 * list, a streamed first parse and an opening-only parse. It also finds a leading front-matter
 * block and shifts blocks after an edit. parse_whole and set_text_streamed both end by counting
 * the trailing footnote blocks and finding definition sites among the blocks before them, which
 * are in text order. set_opening sets neither.
 */
#include "md/markdown_doc.h"

#include <algorithm>

#include "md/line_index.h"
#include "md/opening.h"
#include "md/parse.h"
#include "md/unicode_space.h"

namespace scrivlane::md {
namespace {

bool same_html(const Block* old_block, const ParsedBlock& parsed) {
  return old_block != nullptr && old_block->html == parsed.html;
}

// Trailing white space in the sense of the front-matter rules (ASCII and Unicode alike).
std::string_view trim_end(std::string_view line) {
  return line.substr(0, line.size() - trailing_white_space(line));
}

}  // namespace

std::vector<std::uint64_t> MarkdownDoc::set_text(std::string_view text) {
  return parse_whole(text).ids;
}

UpdateResult MarkdownDoc::parse_whole(std::string_view text) {
  // A failed parse yields an empty list, so every old id is reported dropped.
  std::vector<ParsedBlock> parsed = parse_blocks(text, figure_captions).value_or(std::vector<ParsedBlock>{});
  const LineIndex lines = LineIndex::build(text);
  std::vector<Block> old = std::move(blocks);
  blocks.clear();
  blocks.reserve(parsed.size());

  const auto old_at = [&](std::size_t i) { return i < old.size() ? &old[i] : nullptr; };
  UpdateResult result;
  result.full = true;
  std::vector<bool> kept(old.size(), false);
  std::size_t k = 0;
  // Ids carry over with one block of lookahead. For old A B C and new A C, A keeps old[0]. C
  // misses old[1] but matches old[2], so k becomes 3 and B is dropped.
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    ParsedBlock& p = parsed[i];
    std::uint64_t id;
    if (same_html(old_at(k), p)) {
      id = old[k].id;
      kept[k] = true;
      k += 1;
    } else if (same_html(old_at(k + 1), p)) {
      id = old[k + 1].id;
      kept[k + 1] = true;
      k += 2;
    } else {
      id = next_id++;
      result.ids.push_back(id);
      // An old block that the next parsed block matches stays put: this one counts as inserted before it.
      const bool last = i + 1 == parsed.size();
      // A new block replaces old[k] unless the next parsed block matches it. For old A B and new A
      // X B, X gets a fresh id and k stays at 1, so B keeps its id.
      if (k < old.size() && (last || !same_html(old_at(k), parsed[i + 1]))) k += 1;
    }
    blocks.push_back(Block{std::move(p.html), id, p.start, p.end, lines.line_of(p.start), std::move(p.code), p.risk});
  }
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (!kept[i]) result.dropped.push_back(old[i].id);
  }
  footnote_blocks = static_cast<std::size_t>(
      std::find_if(parsed.rbegin(), parsed.rend(), [](const ParsedBlock& p) { return !p.footnote; }) - parsed.rbegin());
  definitions = find_definition_sites(text, std::span(blocks).first(blocks.size() - footnote_blocks));
  return result;
}

void MarkdownDoc::set_text_streamed(std::string_view text, const std::function<void(std::size_t, std::size_t)>& final) {
  const LineIndex lines = LineIndex::build(text);
  blocks.clear();
  std::size_t total = 0;
  std::size_t footnotes = 0;
  const bool parsed = parse_blocks_each(
      text, figure_captions,
      [&](std::size_t count) {
        blocks.reserve(count);
        total = count;
      },
      [&](ParsedBlock&& p) {
        // Any non-footnote block resets the count, so only the trailing run of footnotes is kept.
        footnotes = p.footnote ? footnotes + 1 : 0;
        blocks.push_back(Block{std::move(p.html), next_id++, p.start, p.end, lines.line_of(p.start), std::move(p.code), p.risk});
        final(blocks.size(), total);
      });
  // When no block was delivered, whether the text was empty or the parse failed, final is still
  // called once, with (0, 0).
  if (!parsed || total == 0) final(0, 0);
  footnote_blocks = footnotes;
  definitions = find_definition_sites(text, std::span(blocks).first(blocks.size() - footnote_blocks));
}

bool MarkdownDoc::set_opening(std::string_view text, std::size_t from, std::size_t count) {
  auto parsed = opening_blocks(text, from, count, figure_captions);
  if (!parsed) return false;
  // Lines are only needed up to the last block's end, so the index covers no more text.
  const LineIndex lines = LineIndex::build(text.substr(0, parsed->back().end));
  blocks.clear();
  blocks.reserve(parsed->size());
  for (ParsedBlock& p : *parsed) {
    blocks.push_back(Block{std::move(p.html), next_id++, p.start, p.end, lines.line_of(p.start), std::move(p.code), p.risk});
  }
  return true;
}

namespace {

// frontmatter_end of a text whose lines `each_line` hands out as Rope::for_each_line does.
template <class EachLine>
std::size_t frontmatter_end_of(EachLine each_line, std::size_t size) {
  // Reads the opening line and then line by line up to the closing one, a blank one or the end.
  std::size_t line_start = 0;
  std::size_t end = 0;
  each_line([&](std::string_view line) {
    // A last line with no '\n' gives line_end = size + 1, which marks it as the last line.
    const std::size_t line_end = line_start + line.size() + 1;  // past its '\n'
    const bool last_line = line_end > size;
    const std::string_view content = trim_end(line);
    const bool opening = line_start == 0;
    line_start = line_end;
    // The opening line must be "---" once trailing white space is trimmed, and a closing line must
    // follow.
    if (opening) return !last_line && content == "---";
    if (content == "---" || content == "...") {
      // The end is clamped when the closing line has no newline.
      end = std::min(line_end, size);
      return false;
    }
    // A blank line or the end of the text before any closing line leaves end at 0, meaning no
    // front matter.
    return !content.empty() && !last_line;
  });
  return end;
}

}  // namespace

std::size_t frontmatter_end(const Rope& text) {
  return frontmatter_end_of([&](auto&& visit) { text.for_each_line(0, visit); }, text.len_bytes());
}

std::size_t frontmatter_end(std::string_view text) {
  return frontmatter_end_of(
      [&](auto&& visit) {
        for (std::size_t start = 0; start < text.size();) {
          const std::size_t newline = std::min(text.find('\n', start), text.size());
          // A false answer from visit stops the walk. The piece after the last '\n', if any, is
          // handed out without one.
          if (!visit(text.substr(start, newline - start))) return;
          start = newline + 1;
        }
      },
      text.size());
}

void shift_blocks(std::span<Block> blocks, std::size_t from, std::ptrdiff_t delta, const Rope& text) {
  if (from >= blocks.size()) return;
  const auto offset = static_cast<std::size_t>(delta);  // two's-complement addition
  const std::size_t first_line = text.byte_to_line(blocks[from].start + offset) + 1;
  // Unsigned wrap-around makes adding this the same as adding a negative line difference.
  const std::size_t line_offset = first_line - blocks[from].line;  // two's complement as well
  for (std::size_t i = from; i < blocks.size(); ++i) {
    Block& block = blocks[i];
    block.start += offset;
    block.end += offset;
    block.line += line_offset;
  }
}

}  // namespace scrivlane::md
