#include "md/definitions.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "base/ascii.h"
#include "md/unicode_space.h"

namespace scrivlane::md {
namespace {

// White space as the parser's label comparison counts it.
bool is_label_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Labels compare after Unicode case folding; these characters fold to ASCII letters, so a label
// holding one may match an ASCII label that looks nothing like it.
constexpr std::array<std::string_view, 11> kFoldsToAscii = {
    "\xE2\x84\xAA" /* KELVIN SIGN */, "\xC5\xBF" /* LONG S */, "\xC3\x9F" /* SHARP S */, "\xE1\xBA\x9E" /* CAPITAL SHARP S */,
    "\xEF\xAC\x80", "\xEF\xAC\x81", "\xEF\xAC\x82", "\xEF\xAC\x83", "\xEF\xAC\x84", "\xEF\xAC\x85", "\xEF\xAC\x86" /* ligatures */};

enum class LabelKind { Ascii, NonAscii, FoldsToAscii };

LabelKind kind_of(std::string_view label) {
  if (std::all_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return LabelKind::Ascii;
  }
  for (const std::string_view folding : kFoldsToAscii) {
    if (label.find(folding) != std::string_view::npos) return LabelKind::FoldsToAscii;
  }
  return LabelKind::NonAscii;
}

// A label longer than this is no label; the parser gives up on it too.
constexpr std::size_t kMaxLabel = 1000;

// Calls f(label) for the text between each "]" and the nearest "[" before it.
template <class F>
void for_each_bracketed(std::string_view text, F&& f) {
  std::size_t open = std::string_view::npos;
  for (std::size_t at = text.find_first_of("[]"); at != std::string_view::npos; at = text.find_first_of("[]", at + 1)) {
    if (text[at] == '[') {
      open = at;
    } else if (open != std::string_view::npos && at - open <= kMaxLabel) {
      f(text.substr(open + 1, at - open - 1));
    }
  }
}

// Positions of "]:" and "[^" in `text`, ascending.
std::vector<std::size_t> marks_in(std::string_view text) {
  std::vector<std::size_t> marks;
  for (const std::string_view mark : {std::string_view("]:"), std::string_view("[^")}) {
    for (std::size_t at = text.find(mark); at != std::string_view::npos; at = text.find(mark, at + 1)) {
      marks.push_back(at);
    }
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

}  // namespace

bool holds_definition_mark(std::string_view text) {
  return text.find("]:") != std::string_view::npos || text.find("[^") != std::string_view::npos;
}

std::string label_key(std::string_view label) {
  std::string key;
  key.reserve(label.size());
  bool space = false;
  for (const char c : label) {
    if (is_label_space(c)) {
      space = !key.empty();
      continue;
    }
    if (space) key += ' ';
    space = false;
    key += ascii_lower(c);
  }
  return key;
}

DefinitionSites find_definition_sites(std::string_view text, std::span<const Block> blocks) {
  DefinitionSites found;
  for (const std::size_t mark : marks_in(text)) {
    if (!found.sites.empty() && mark < found.sites.back().end) continue;
    const auto next = std::partition_point(blocks.begin(), blocks.end(), [&](const Block& b) { return b.end <= mark; });
    DefinitionSite site;
    if (next != blocks.end() && next->start <= mark) {
      site.start = next->start;
      site.end = next->end;
      site.may_define = !next->code && next->risk != TailRisk::HtmlBlock;
    } else {
      std::size_t from = next == blocks.begin() ? 0 : std::prev(next)->end;
      const std::size_t gap_end = next == blocks.end() ? text.size() : next->start;
      std::size_t to = gap_end;
      while (from < to && is_layout_space(text[from])) ++from;
      while (to > from && is_layout_space(text[to - 1])) --to;
      // A footnote runs on over the blank lines after it (a code block in it keeps them, and an empty
      // footnote's block lies in the space after its label): its site takes them in, up to the next
      // line with content, so that an edit in them reaches the site.
      if (text.substr(from, to - from).find("[^") != std::string_view::npos) {
        // The next block starts on a later line than the site's text ends: there is a break between.
        to = next == blocks.end() ? gap_end : text.rfind('\n', gap_end - 1) + 1;
      }
      site.start = from;
      site.end = to;
      site.may_define = true;
    }
    const std::size_t newline = site.start == 0 ? std::string_view::npos : text.rfind('\n', site.start - 1);
    site.line_start = newline == std::string_view::npos ? 0 : newline + 1;
    found.sites.push_back(site);
  }

  std::unordered_set<std::string_view> seen;
  for (std::uint32_t index = 0; index < found.sites.size(); ++index) {
    const DefinitionSite& site = found.sites[index];
    if (!site.may_define) continue;
    const std::string_view whole = text.substr(site.line_start, site.end - site.line_start);
    if (!seen.insert(whole).second) continue;
    found.all.push_back(index);
    const std::string_view own = text.substr(site.start, site.end - site.start);
    bool always = false;
    bool non_ascii = false;
    for (std::size_t colon = own.find("]:"); colon != std::string_view::npos; colon = own.find("]:", colon + 1)) {
      const std::size_t open = own.rfind('[', colon);
      if (open == std::string_view::npos) continue;
      const std::string_view label = own.substr(open + 1, colon - open - 1);
      const LabelKind kind = kind_of(label);
      always = always || kind == LabelKind::FoldsToAscii;
      non_ascii = non_ascii || kind == LabelKind::NonAscii;
      std::vector<std::uint32_t>& sites = found.by_label[label_key(label)];
      if (sites.empty() || sites.back() != index) sites.push_back(index);
    }
    if (always) found.always.push_back(index);
    if (non_ascii) found.non_ascii.push_back(index);
  }
  return found;
}

bool DefinitionSites::touch(std::size_t from, std::size_t to) const {
  const auto first = std::partition_point(sites.begin(), sites.end(), [&](const DefinitionSite& s) { return s.end < from; });
  return first != sites.end() && first->start <= to;
}

bool DefinitionSites::within(std::size_t from, std::size_t to) const {
  const auto first = std::partition_point(sites.begin(), sites.end(), [&](const DefinitionSite& s) { return s.start < from; });
  return first != sites.end() && first->end <= to;
}

void DefinitionSites::shift(std::size_t from, std::ptrdiff_t delta) {
  const auto offset = static_cast<std::size_t>(delta);  // two's-complement addition
  auto site = std::partition_point(sites.begin(), sites.end(), [&](const DefinitionSite& s) { return s.start < from; });
  for (; site != sites.end(); ++site) {
    site->line_start += offset;
    site->start += offset;
    site->end += offset;
  }
}

std::string DefinitionSites::needed_by(std::string_view window, const Rope& text, std::size_t moved_from,
                                       std::ptrdiff_t delta) const {
  if (all.empty()) return {};
  std::vector<std::uint32_t> needed(always);
  bool everything = false;
  bool non_ascii_labels = false;
  for_each_bracketed(window, [&](std::string_view label) {
    if (everything) return;
    const LabelKind kind = kind_of(label);
    everything = kind == LabelKind::FoldsToAscii;
    non_ascii_labels = non_ascii_labels || kind == LabelKind::NonAscii;
    if (const auto it = by_label.find(label_key(label)); it != by_label.end()) {
      needed.insert(needed.end(), it->second.begin(), it->second.end());
    }
  });
  if (everything) needed = all;
  else if (non_ascii_labels) needed.insert(needed.end(), non_ascii.begin(), non_ascii.end());
  std::sort(needed.begin(), needed.end());
  needed.erase(std::unique(needed.begin(), needed.end()), needed.end());

  std::string definitions;
  for (const std::uint32_t index : needed) {
    const DefinitionSite& site = sites[index];
    const std::size_t offset = site.start >= moved_from ? static_cast<std::size_t>(delta) : 0;
    definitions += text.slice(site.line_start + offset, site.end + offset);
    definitions += "\n\n***\n\n";
  }
  return definitions;
}

}  // namespace scrivlane::md
