/*
 * Measures an incrementally updated block model against a fresh full parse of the same rope, and
 * lists the UTF-16 offsets at block edges that edge-biased edit batches draw from.
 */
#include "md/tests/markdown_edits.h"

#include <set>

namespace scrivlane::md::testing {

std::string difference_from_full_parse(const MarkdownDoc& doc, const Rope& text) {
  MarkdownDoc fresh;
  fresh.set_text(text.to_string());
  // Returns the first mismatch found, checked in this order: block count, then per block the
  // range, line, HTML, code, tail risk and id rules.
  if (doc.blocks.size() != fresh.blocks.size()) {
    return "block count " + std::to_string(doc.blocks.size()) + " != " + std::to_string(fresh.blocks.size());
  }
  // The id set spans all blocks, so a duplicate is caught wherever it appears.
  std::set<std::uint64_t> ids;
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    const Block& a = doc.blocks[i];
    const Block& b = fresh.blocks[i];
    const std::string at = "block " + std::to_string(i) + ": ";
    if (a.start != b.start || a.end != b.end) {
      return at + "range " + std::to_string(a.start) + ".." + std::to_string(a.end) + " != " +
             std::to_string(b.start) + ".." + std::to_string(b.end);
    }
    if (a.line != b.line) return at + "line " + std::to_string(a.line) + " != " + std::to_string(b.line);
    if (a.html != b.html) return at + "html\n" + a.html + "!=\n" + b.html;
    if (a.code != b.code) return at + "code differs";
    if (a.risk != b.risk) return at + "tail risk differs";
    if (!ids.insert(a.id).second) return at + "duplicate id " + std::to_string(a.id);
    // Every id must be below next_id, or the next id issued could collide with it.
    if (a.id >= doc.next_id) return at + "id " + std::to_string(a.id) + " not below next_id";
  }
  return {};
}

std::vector<std::uint64_t> edge_offsets(const Doc& doc, const MarkdownDoc& md) {
  // Converts a byte offset to UTF-16 by measuring the length of the text before it.
  const auto utf16 = [&](std::size_t byte) { return Doc(doc.rope().slice(0, byte)).rope().len_utf16(); };
  // The text's start and end are always present, even with no blocks. Repeated offsets are kept.
  std::vector<std::uint64_t> edges{0, doc.rope().len_utf16()};
  for (const Block& block : md.blocks) {
    edges.push_back(utf16(block.start));
    edges.push_back(utf16(block.end));
  }
  return edges;
}

}  // namespace scrivlane::md::testing
