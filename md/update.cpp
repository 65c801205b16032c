// Incremental re-parse: a window of whole blocks around the edits is parsed again and spliced in;
// whenever the window cannot be shown to be enough, the whole text is parsed instead.
//
// The text is the caller's rope. Only the window is copied out (the parser needs it in one piece);
// everything else is read in place: the layout space around the window, the lines after it through
// the next one with content, line numbers from the rope's line-break counts.
//
// Definitions act on the whole document, so a window stays a window only while no definition or
// footnote reference lies in it before or after the edits (see md/definitions.h): then the document's
// definitions are what they were, the footnotes keep their numbers, and the window is parsed after the
// definitions of the labels it uses, so that its references resolve as in the whole text.
#include <algorithm>
#include <numeric>

#include "md/markdown_doc.h"
#include "md/parse.h"
#include "md/definitions.h"
#include "md/probes.h"
#include "md/unicode_space.h"

namespace scrivlane::md {
namespace {

std::ptrdiff_t delta_of(const AppliedEdit& edit) {
  return static_cast<std::ptrdiff_t>(edit.new_end - edit.new_start) -
         static_cast<std::ptrdiff_t>(edit.old_end - edit.old_start);
}

// An offset of the old text in the new text: shifted by every edit that ends at or before it.
std::size_t map_offset(std::span<const AppliedEdit> edits, std::size_t x) {
  std::ptrdiff_t shift = 0;
  for (const AppliedEdit& edit : edits) {
    if (edit.old_end <= x) shift += delta_of(edit);
  }
  return x + static_cast<std::size_t>(shift);
}

// A window takes in the layout space around it, so that a block's indentation and the trailing
// spaces of its last line (which can change its meaning) are parsed with it.
std::size_t extend_back_over_space(const Rope& text, std::size_t at) {
  text.scan_backward(at, [&](std::string_view chunk) {
    const auto content = std::find_if_not(chunk.rbegin(), chunk.rend(), is_layout_space);
    at -= static_cast<std::size_t>(content - chunk.rbegin());
    return content == chunk.rend();  // all space: go on into the chunk before
  });
  return at;
}

// Forward, the window stops at the start of the next line with content, so that probes see its indentation.
std::size_t extend_forward_over_space(const Rope& text, std::size_t at) {
  std::size_t line_start = at;
  text.scan_forward(at, [&](std::string_view chunk) {
    for (const char c : chunk) {
      if (!is_layout_space(c)) return false;
      ++at;
      if (c == '\n') line_start = at;
    }
    return true;
  });
  return at == text.len_bytes() ? at : line_start;
}

// The text from `at` through its first line that is not blank: all that the probes after a window read.
std::string through_first_content_line(const Rope& text, std::size_t at) {
  std::string lines;
  text.for_each_line(at, [&](std::string_view line) {
    lines.append(line);
    if (!is_blank(line)) return false;
    lines.push_back('\n');
    return true;
  });
  return lines;
}

// Whether text after the window could still belong to a block with this risk; `after` is the text
// after the window through its first content line.
bool could_run_on(TailRisk risk, std::string_view after) {
  switch (risk) {
    case TailRisk::BlockQuote:
      return has_content_after(after, 0);
    case TailRisk::List:
      return next_content_line_indented(after, 0) || next_line_is_list_item(after, 0);
    case TailRisk::IndentedCode:
      return next_content_line_indented(after, 0);
    case TailRisk::None:
    case TailRisk::UnclosedFence:
    case TailRisk::HtmlBlock:
      return false;
  }
  return false;
}

bool blocks_run_on_after_window(TailRisk risk, std::string_view after) {
  if (risk == TailRisk::UnclosedFence || risk == TailRisk::HtmlBlock) return true;
  return could_run_on(risk, after);
}

// The window's blocks, parsed after the definitions they may use; offsets are the window's own.
// `moved_from` and `delta` tell where the definition sites lie in the new text (see needed_by).
std::optional<std::vector<ParsedBlock>> parse_window(std::string_view window, const DefinitionSites& definitions,
                                                     const Rope& text, std::size_t moved_from, std::ptrdiff_t delta,
                                                     bool figures) {
  std::string source = definitions.needed_by(window, text, moved_from, delta);
  if (source.empty()) return parse_blocks(window, figures);
  const std::size_t skip = source.size();
  source.append(window);
  auto parsed = parse_blocks(source, figures);
  if (!parsed) return parsed;
  std::erase_if(*parsed, [&](const ParsedBlock& p) { return p.start < skip; });
  for (ParsedBlock& p : *parsed) {
    p.start -= skip;
    p.end -= skip;
  }
  return parsed;
}

}  // namespace

UpdateResult MarkdownDoc::update(const Rope& text, std::span<const AppliedEdit> edits) {
  if (edits.empty()) {
    UpdateResult nothing;
    nothing.splice = Splice{};
    return nothing;
  }
  const auto full_reparse = [&] { return parse_whole(text.to_string()); };
  const std::size_t main_count = blocks.size() - footnote_blocks;
  if (main_count == 0) return full_reparse();

  std::size_t lo = edits.front().old_start;
  std::size_t hi = edits.front().old_end;
  for (const AppliedEdit& edit : edits) {
    lo = std::min(lo, edit.old_start);
    hi = std::max(hi, edit.old_end);
  }
  const std::ptrdiff_t total_delta =
      std::accumulate(edits.begin(), edits.end(), std::ptrdiff_t{0},
                      [](std::ptrdiff_t sum, const AppliedEdit& edit) { return sum + delta_of(edit); });
  const auto shift = static_cast<std::size_t>(total_delta);  // two's-complement addition

  // Window of blocks: the touched ones and one neighbour on each side; footnotes stay where they are.
  const auto main_end = blocks.begin() + static_cast<std::ptrdiff_t>(main_count);
  const std::size_t last_index = main_count - 1;
  const auto first_overlap = static_cast<std::size_t>(
      std::partition_point(blocks.begin(), main_end, [&](const Block& b) { return b.end < lo; }) - blocks.begin());
  const auto after_overlap = static_cast<std::size_t>(
      std::partition_point(blocks.begin(), main_end, [&](const Block& b) { return b.start <= hi; }) - blocks.begin());
  std::size_t u;
  std::size_t g;
  if (first_overlap < after_overlap) {
    u = first_overlap == 0 ? 0 : first_overlap - 1;
    g = std::min(after_overlap, last_index);  // one past the last overlapping block
    // A paragraph of definitions parts two blocks as a blank line does: the window need not take in
    // the neighbour beyond one (the checks on the text around the window still apply).
    if (u < first_overlap && definitions.within(blocks[u].end, blocks[first_overlap].start)) u = first_overlap;
    if (g >= after_overlap && definitions.within(blocks[after_overlap - 1].end, blocks[g].start)) g = after_overlap - 1;
  } else {
    g = std::min(first_overlap, last_index);  // the blocks ending before lo
    u = g == 0 ? 0 : g - 1;
    // So do definitions between the edit and the block before it: the window starts after them. After
    // the last block (a note that ends with its link definitions) it then holds no block of its own.
    if (first_overlap > 0 && definitions.within(blocks[first_overlap - 1].end, lo)) u = first_overlap;
  }

  // The window's ends are found in the old text, of which only [lo, hi) changed: before lo it reads
  // as the new text does at the same offsets, from hi on as the new text does `total_delta` further.
  const auto old_extend_forward = [&](std::size_t at) {
    return extend_forward_over_space(text, at + shift) - shift;
  };
  const std::size_t ws = extend_back_over_space(text, u <= g ? std::min(lo, blocks[u].start) : lo);
  std::size_t we = old_extend_forward(std::max(hi, blocks[g].end));
  // Nothing before lo changed, so the window starts at the same offset in the new text; text inserted
  // right at its start (at offset 0, before the first block) is the window's, not the text before it.
  const std::size_t new_ws = ws;
  std::size_t new_we = map_offset(edits, we);
  std::string window = text.slice(new_ws, new_we);
  // A definition or footnote reference in the window before or after the edits, or at an edit's ends.
  // (The window's ends are layout space, which a site may meet without being in the window.)
  const auto near_definitions = [&] {
    return definitions.touch(ws + 1, we - 1) || definitions.touch(lo, hi) || holds_definition_mark(window);
  };
  if (near_definitions()) return full_reparse();
  // Text before the window that is in no block is a paragraph of definitions (or a footnote). It must be
  // parted from the window by a blank line, or it could take in the window's first line.
  const bool definitions_before = ws > (u > 0 ? blocks[u - 1].end : 0);
  if (definitions_before) {
    const std::string_view space = std::string_view(window).substr(0, leading_white_space(window));
    if (std::count(space.begin(), space.end(), '\n') < 2) return full_reparse();
  }
  std::string after = through_first_content_line(text, new_we);
  auto parsed = parse_window(window, definitions, text, hi, total_delta, figure_captions);
  if (!parsed) return full_reparse();

  // A block with no blank line after it can take the next line in: a paragraph (also a lazy one at the
  // end of a list item), a table, an HTML block that ends at a blank line.
  const auto touches_next_line = [&] {
    const std::string_view gap = std::string_view(window).substr(parsed->back().end);
    return has_content_after(after, 0) && std::count(gap.begin(), gap.end(), '\n') <= 1;
  };

  // Widen while the text after the window could still belong to its last block.
  while (!parsed->empty() && (could_run_on(parsed->back().risk, after) || touches_next_line()) &&
         g + 1 <= last_index) {
    const std::size_t next_start = map_offset(edits, blocks[g + 1].start);
    const std::size_t gap_breaks = next_start > new_we ? text.byte_to_line(next_start) - text.byte_to_line(new_we) : 0;
    if (gap_breaks > 1) break;
    g += 1;
    we = old_extend_forward(std::max(we, blocks[g].end));
    new_we = map_offset(edits, we);
    window = text.slice(new_ws, new_we);
    if (near_definitions()) return full_reparse();
    after = through_first_content_line(text, new_we);
    parsed = parse_window(window, definitions, text, hi, total_delta, figure_captions);
    if (!parsed) return full_reparse();
  }

  const auto window_begin = blocks.begin() + static_cast<std::ptrdiff_t>(u);
  const auto window_end = blocks.begin() + static_cast<std::ptrdiff_t>(g) + 1;
  UpdateResult result;

  if (parsed->empty()) {
    if (!is_blank(window)) return full_reparse();
    for (auto block = window_begin; block != window_end; ++block) result.dropped.push_back(block->id);
    blocks.erase(window_begin, window_end);
    shift_after_window(u, main_count - (g + 1 - u), we, total_delta, text);
    result.splice = Splice{u, g + 1 - u, 0, we, total_delta};
    return result;
  }

  // Acceptance: the window's blocks must cover its text exactly and be closed off from their neighbours.
  const std::size_t leading = leading_white_space(window);
  if (parsed->front().start > leading) return full_reparse();
  if (!is_blank(std::string_view(window).substr(parsed->back().end))) return full_reparse();
  if (new_we < text.len_bytes() && (blocks_run_on_after_window(parsed->back().risk, after) || touches_next_line())) {
    return full_reparse();
  }
  if (new_ws != 0) {
    // Unless definitions stand before it, a window at the first block must start at the text's start.
    if ((u == 0 && !definitions_before) || line_is_indented(window, parsed->front().start)) return full_reparse();
    if (u > 0 && blocks[u - 1].risk == TailRisk::BlockQuote && quote_absorbs_next(window)) return full_reparse();
  }

  // Splice: ids survive position by position, and only when the window kept its number of blocks.
  const bool same_count = static_cast<std::size_t>(window_end - window_begin) == parsed->size();
  std::vector<Block> fresh;
  fresh.reserve(parsed->size());
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    ParsedBlock& p = (*parsed)[i];
    std::uint64_t id;
    if (same_count && window_begin[static_cast<std::ptrdiff_t>(i)].html == p.html) {
      id = window_begin[static_cast<std::ptrdiff_t>(i)].id;
    } else {
      id = next_id++;
      result.ids.push_back(id);
    }
    const std::size_t start = p.start + new_ws;
    fresh.push_back(
        Block{std::move(p.html), id, start, p.end + new_ws, text.byte_to_line(start) + 1, std::move(p.code), p.risk});
  }
  for (auto block = window_begin; block != window_end; ++block) {
    const std::size_t i = static_cast<std::size_t>(block - window_begin);
    if (!same_count || fresh[i].id != block->id) result.dropped.push_back(block->id);
  }
  const std::size_t fresh_count = fresh.size();
  if (same_count) {
    std::move(fresh.begin(), fresh.end(), window_begin);
  } else {
    blocks.erase(window_begin, window_end);
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(u), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
  }
  shift_after_window(u + fresh_count, main_count - (g + 1 - u) + fresh_count, we, total_delta, text);
  result.splice = Splice{u, g + 1 - u, fresh_count, we, total_delta};
  return result;
}

void MarkdownDoc::shift_after_window(std::size_t first, std::size_t main_end, std::size_t old_end, std::ptrdiff_t delta,
                                     const Rope& text) {
  shift_blocks(std::span(blocks).first(main_end), first, delta, text);
  const auto offset = static_cast<std::size_t>(delta);  // two's-complement addition
  for (Block& footnote : std::span(blocks).subspan(main_end)) {
    if (footnote.start < old_end) continue;
    footnote.start += offset;
    footnote.end += offset;
    footnote.line = text.byte_to_line(footnote.start) + 1;
  }
  definitions.shift(old_end, delta);
}

}  // namespace scrivlane::md
