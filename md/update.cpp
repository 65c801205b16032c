// Incremental re-parse: a window of whole blocks around the edits is parsed again and spliced in;
// whenever the window cannot be shown to be enough, the whole text is parsed instead.
#include <algorithm>
#include <numeric>

#include "md/markdown_doc.h"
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

// Line breaks, and the spaces and tabs beside them: a window takes them in, so that a block's
// indentation and the trailing spaces of its last line (which can change its meaning) are parsed with it.
bool is_layout_space(char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }

std::size_t extend_back_over_space(std::string_view text, std::size_t at) {
  while (at > 0 && is_layout_space(text[at - 1])) --at;
  return at;
}

// Forward, the window stops at the start of the next line with content, so that probes see its indentation.
std::size_t extend_forward_over_space(std::string_view text, std::size_t at) {
  std::size_t line_start = at;
  for (; at < text.size() && is_layout_space(text[at]); ++at) {
    if (text[at] == '\n') line_start = at + 1;
  }
  return at == text.size() ? at : line_start;
}

// Whether text after the window could still belong to a block with this risk.
bool could_run_on(TailRisk risk, std::string_view text, std::size_t at) {
  switch (risk) {
    case TailRisk::BlockQuote:
      return has_content_after(text, at);
    case TailRisk::List:
      return next_content_line_indented(text, at) || next_line_is_list_item(text, at);
    case TailRisk::IndentedCode:
      return next_content_line_indented(text, at);
    case TailRisk::None:
    case TailRisk::UnclosedFence:
    case TailRisk::HtmlBlock:
      return false;
  }
  return false;
}

bool blocks_run_on_after_window(TailRisk risk, std::string_view text, std::size_t at) {
  if (risk == TailRisk::UnclosedFence || risk == TailRisk::HtmlBlock) return true;
  return could_run_on(risk, text, at);
}

}  // namespace

UpdateResult MarkdownDoc::update(std::string new_text, std::span<const AppliedEdit> edits) {
  if (edits.empty()) return {};
  const auto full_reparse = [&] { return UpdateResult{set_text(std::move(new_text)), true}; };
  if (blocks.empty() || has_definitions || has_reference_definition(new_text)) return full_reparse();

  const std::string_view old_view = text;
  const std::string_view new_view = new_text;
  std::size_t lo = edits.front().old_start;
  std::size_t hi = edits.front().old_end;
  for (const AppliedEdit& edit : edits) {
    lo = std::min(lo, edit.old_start);
    hi = std::max(hi, edit.old_end);
  }
  const std::ptrdiff_t total_delta =
      std::accumulate(edits.begin(), edits.end(), std::ptrdiff_t{0},
                      [](std::ptrdiff_t sum, const AppliedEdit& edit) { return sum + delta_of(edit); });

  // Window of blocks: the touched ones and one neighbour on each side.
  const std::size_t last_index = blocks.size() - 1;
  const auto first_overlap = static_cast<std::size_t>(
      std::partition_point(blocks.begin(), blocks.end(), [&](const Block& b) { return b.end < lo; }) - blocks.begin());
  const auto after_overlap = static_cast<std::size_t>(
      std::partition_point(blocks.begin(), blocks.end(), [&](const Block& b) { return b.start <= hi; }) -
      blocks.begin());
  std::size_t u;
  std::size_t g;
  if (first_overlap < after_overlap) {
    u = first_overlap == 0 ? 0 : first_overlap - 1;
    g = std::min(after_overlap, last_index);  // one past the last overlapping block
  } else {
    g = std::min(first_overlap, last_index);  // the blocks ending before lo
    u = g == 0 ? 0 : g - 1;
  }

  const std::size_t ws = extend_back_over_space(old_view, std::min(lo, blocks[u].start));
  std::size_t we = extend_forward_over_space(old_view, std::max(hi, blocks[g].end));
  const std::size_t new_ws = map_offset(edits, ws);
  // Text inserted right at the window's start would lie outside it.
  if (new_ws != ws) return full_reparse();
  std::size_t new_we = map_offset(edits, we);
  auto parsed = render_region(new_view.substr(new_ws, new_we - new_ws));
  if (!parsed) return full_reparse();

  // A block with no blank line after it can take the next line in: a paragraph (also a lazy one at the
  // end of a list item), a table, an HTML block that ends at a blank line.
  const auto touches_next_line = [&] {
    const std::size_t last_end = new_ws + parsed->back().end;
    const std::string_view gap = new_view.substr(last_end, new_we - last_end);
    return has_content_after(new_view, new_we) && std::count(gap.begin(), gap.end(), '\n') <= 1;
  };

  // Widen while the text after the window could still belong to its last block.
  while (!parsed->empty() && (could_run_on(parsed->back().risk, new_view, new_we) || touches_next_line()) &&
         g + 1 <= last_index) {
    const std::size_t next_start = map_offset(edits, blocks[g + 1].start);
    const std::string_view gap = new_view.substr(new_we, next_start > new_we ? next_start - new_we : 0);
    if (std::count(gap.begin(), gap.end(), '\n') > 1) break;
    g += 1;
    we = extend_forward_over_space(old_view, std::max(we, blocks[g].end));
    new_we = map_offset(edits, we);
    parsed = render_region(new_view.substr(new_ws, new_we - new_ws));
    if (!parsed) return full_reparse();
  }

  const std::string_view window = new_view.substr(new_ws, new_we - new_ws);
  const LineIndex lines = LineIndex::build(new_view);
  const auto window_begin = blocks.begin() + static_cast<std::ptrdiff_t>(u);
  const auto window_end = blocks.begin() + static_cast<std::ptrdiff_t>(g) + 1;

  if (parsed->empty()) {
    if (!is_blank(window)) return full_reparse();
    blocks.erase(window_begin, window_end);
    shift_blocks(blocks, u, total_delta, lines);
    text = std::move(new_text);
    return {};
  }

  // Acceptance: the window's blocks must cover its text exactly and be closed off from their neighbours.
  const std::size_t leading = leading_white_space(window);
  if (parsed->front().start > leading) return full_reparse();
  if (!is_blank(window.substr(parsed->back().end))) return full_reparse();
  if (new_we < new_view.size() &&
      (blocks_run_on_after_window(parsed->back().risk, new_view, new_we) || touches_next_line())) {
    return full_reparse();
  }
  if (new_ws != 0) {
    if (u == 0 || line_is_indented(window, parsed->front().start)) return full_reparse();
    const std::string& before = blocks[u - 1].html;
    if (before.size() >= 12 && before.starts_with("<blockquote>") && quote_absorbs_next(window)) {
      return full_reparse();
    }
  }

  // Splice: ids survive position by position, and only when the window kept its number of blocks.
  const auto old_pairs = collect_block_htmls(std::span<const Block>(&*window_begin, g - u + 1));
  const bool same_count = old_pairs.size() == parsed->size();
  std::vector<Block> fresh;
  fresh.reserve(parsed->size());
  UpdateResult result;
  for (std::size_t i = 0; i < parsed->size(); ++i) {
    ParsedBlock& p = (*parsed)[i];
    std::uint64_t id;
    if (same_count && old_pairs[i].second == p.html) {
      id = old_pairs[i].first;
    } else {
      id = next_id++;
      result.ids.push_back(id);
    }
    const std::size_t start = p.start + new_ws;
    fresh.push_back(Block{std::move(p.html), id, start, p.end + new_ws, lines.line_of(start)});
  }
  const std::size_t fresh_count = fresh.size();
  if (same_count) {
    std::move(fresh.begin(), fresh.end(), window_begin);
  } else {
    blocks.erase(window_begin, window_end);
    blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(u), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
  }
  shift_blocks(blocks, u + fresh_count, total_delta, lines);
  text = std::move(new_text);
  return result;
}

}  // namespace scrivlane::md
