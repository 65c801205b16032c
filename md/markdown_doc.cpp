#include "md/markdown_doc.h"

#include "md/figure.h"
#include "md/probes.h"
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

std::optional<std::vector<ParsedBlock>> MarkdownDoc::render_region(std::string_view region) const {
  auto parsed = parse_blocks(region);
  if (parsed && figure_captions) {
    for (ParsedBlock& block : *parsed) rewrite_figure(block.html);
  }
  return parsed;
}

std::vector<std::uint64_t> MarkdownDoc::set_text(std::string new_text) {
  std::vector<ParsedBlock> parsed = render_region(new_text).value_or(std::vector<ParsedBlock>{});
  const LineIndex lines = LineIndex::build(new_text);
  std::vector<Block> old = std::move(blocks);
  blocks.clear();
  blocks.reserve(parsed.size());

  const auto old_at = [&](std::size_t i) { return i < old.size() ? &old[i] : nullptr; };
  std::vector<std::uint64_t> issued;
  std::size_t k = 0;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    ParsedBlock& p = parsed[i];
    std::uint64_t id;
    if (same_html(old_at(k), p)) {
      id = old[k].id;
      k += 1;
    } else if (same_html(old_at(k + 1), p)) {
      id = old[k + 1].id;
      k += 2;
    } else {
      id = next_id++;
      issued.push_back(id);
      // An old block that the next parsed block matches stays put: this one counts as inserted before it.
      const bool last = i + 1 == parsed.size();
      if (k < old.size() && (last || !same_html(old_at(k), parsed[i + 1]))) k += 1;
    }
    blocks.push_back(Block{std::move(p.html), id, p.start, p.end, lines.line_of(p.start)});
  }
  has_definitions = has_reference_definition(new_text);
  text = std::move(new_text);
  return issued;
}

std::size_t MarkdownDoc::frontmatter_end() const {
  const std::string_view all = text;
  const std::size_t first_break = all.find('\n');
  if (first_break == std::string_view::npos) return 0;
  if (trim_end(all.substr(0, first_break + 1)) != "---") return 0;

  std::size_t line_start = first_break + 1;
  while (line_start < all.size()) {
    const std::size_t line_break = all.find('\n', line_start);
    const bool last_line = line_break == std::string_view::npos;
    const std::size_t line_end = last_line ? all.size() : line_break + 1;
    const std::string_view line = trim_end(all.substr(line_start, line_end - line_start));
    if (line == "---" || line == "...") return line_end;
    if (line.empty() || last_line) return 0;
    line_start = line_end;
  }
  return 0;
}

void shift_blocks(std::vector<Block>& blocks, std::size_t from, std::ptrdiff_t delta, const LineIndex& lines) {
  const auto offset = static_cast<std::size_t>(delta);  // two's-complement addition
  for (std::size_t i = from; i < blocks.size(); ++i) {
    Block& block = blocks[i];
    block.start += offset;
    block.end += offset;
    block.line = lines.line_of(block.start);
  }
}

}  // namespace scrivlane::md
