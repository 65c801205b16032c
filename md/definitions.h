#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/rope.h"
#include "md/block.h"

namespace scrivlane::md {

// Where a document's link reference definitions, footnote definitions and footnote references may lie.
// Each is written with "]:" or "[^", and lies inside one top-level block or inside the text between two
// (a paragraph of definitions makes no block). The incremental re-parse leaves a window alone only when
// no site lies in it before or after the edit: then every definition and the footnote numbering stay
// as they were, and the window's blocks only need the definitions of the labels they use.
struct DefinitionSite {
  std::size_t line_start = 0;  // the start of the site's first line: a list keeps its indentation
  std::size_t start = 0;       // the site's text without the layout space around it
  std::size_t end = 0;
  bool may_define = false;  // code and HTML blocks hold no definitions, whatever they contain
};

struct DefinitionSites {
  std::vector<DefinitionSite> sites;  // ascending
  // The sites that may define a label, by the label's key; one site per distinct text, as a repeated
  // text defines nothing the first one did not. In document order, as the first definition wins.
  std::unordered_map<std::string, std::vector<std::uint32_t>> by_label;
  // Sites defining a label with non-ASCII text: any non-ASCII label in a window may match them.
  std::vector<std::uint32_t> non_ascii;
  // Sites defining a label whose case folding reaches ASCII ("ß", "K"): needed by every window.
  std::vector<std::uint32_t> always;
  // Every defining site, one per distinct text: what a window whose labels fold to ASCII needs.
  std::vector<std::uint32_t> all;

  bool empty() const { return sites.empty(); }
  // Whether a site [start, end] meets [from, to], ends included.
  bool touch(std::size_t from, std::size_t to) const;
  // Whether a site lies wholly within [from, to].
  bool within(std::size_t from, std::size_t to) const;
  // Moves the sites from byte `from` on by `delta`.
  void shift(std::size_t from, std::ptrdiff_t delta);
  // The definitions that the labels used in `window` may need, as text to parse before it (each site
  // closed off by a thematic break, so that it cannot run on into the next), or "" when none is. The
  // sites are read from `text`, in which those from byte `moved_from` on lie `delta` bytes further.
  std::string needed_by(std::string_view window, const Rope& text, std::size_t moved_from, std::ptrdiff_t delta) const;
};

// The sites of `text`, whose top-level blocks in text order are `blocks`.
DefinitionSites find_definition_sites(std::string_view text, std::span<const Block> blocks);

// Whether text holds "]:" or "[^": the marks of every definition and footnote reference.
bool holds_definition_mark(std::string_view text);

// A link label as the parser compares it, for ASCII: lower case, white space runs as one space, trimmed.
std::string label_key(std::string_view label);

}  // namespace scrivlane::md
