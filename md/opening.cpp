#include "md/opening.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "base/byte_masks.h"

namespace scrivlane::md {
namespace {

constexpr std::size_t kFirstStretch = 64 << 10;
// A link label holds at most 999 characters; a longer bracket text is no label.
constexpr std::size_t kLabelLimit = 999;
// The key of a label with a character outside ASCII that case folding keeps outside it: it may match any
// other such label.
constexpr std::string_view kForeign = "\x80";
// The characters whose case folding is ASCII.
constexpr std::pair<std::string_view, std::string_view> kFoldsToAscii[] = {
    {"\xC3\x9F", "ss"},     {"\xE1\xBA\x9E", "ss"},  {"\xE2\x84\xAA", "k"},   {"\xC5\xBF", "s"},
    {"\xEF\xAC\x80", "ff"}, {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}, {"\xEF\xAC\x83", "ffi"},
    {"\xEF\xAC\x84", "ffl"}, {"\xEF\xAC\x85", "st"}, {"\xEF\xAC\x86", "st"},
};

bool escaped(std::string_view text, std::size_t at) {
  std::size_t backslashes = 0;
  while (at > backslashes && text[at - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// The text between the unescaped ']' at `close` and the nearest unescaped '[' before it, when no other
// unescaped bracket comes between and it is short enough to be a label.
std::optional<std::string_view> label_before(std::string_view text, std::size_t close) {
  const std::size_t floor = close > kLabelLimit + 1 ? close - kLabelLimit - 1 : 0;
  for (std::size_t at = close; at > floor;) {
    --at;
    const char c = text[at];
    if ((c != '[' && c != ']') || escaped(text, at)) continue;
    if (c == ']') return std::nullopt;
    return text.substr(at + 1, close - at - 1);
  }
  return std::nullopt;
}

// A label with each run of white space as one space and no white space at its ends: written between
// brackets it is matched as the label is.
std::string collapsed(std::string_view label) {
  std::string out;
  bool space = false;
  for (const char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// How definitions match a label: case folded, white space collapsed.
std::string key_of(std::string_view spelling) {
  std::string key;
  for (std::size_t i = 0; i < spelling.size();) {
    const char c = spelling[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    const auto* fold = std::find_if(std::begin(kFoldsToAscii), std::end(kFoldsToAscii),
                                    [&](const auto& f) { return spelling.substr(i).starts_with(f.first); });
    if (fold == std::end(kFoldsToAscii)) return std::string(kForeign);
    key += fold->second;
    i += fold->first.size();
  }
  return key;
}

// Whether `after` opens with a plain inline link's "(destination)" or "(destination "title")": then the
// bracket text before it is the link's own and no label is looked up. Anything less plain may fail
// as a link and be looked up instead.
bool plain_inline_link(std::string_view after) {
  if (!after.starts_with('(')) return false;
  std::size_t i = 1;
  int depth = 0;
  for (; i < after.size() && after[i] > ' '; ++i) {
    if (after[i] == '\\' || after[i] == '<') return false;
    if (after[i] == '(') ++depth;
    if (after[i] == ')' && depth-- == 0) return i > 1;
  }
  if (depth != 0 || i + 1 >= after.size() || after[i] != ' ' || (after[i + 1] != '"' && after[i + 1] != '\'')) {
    return false;
  }
  const std::size_t close = after.find(after[i + 1], i + 2);
  return close != std::string_view::npos && close + 1 < after.size() && after[close + 1] == ')' &&
         after.substr(i, close - i).find_first_of("\n\\") == std::string_view::npos;
}

// The bracket texts of `text` that may be looked up as labels, by key, each with one spelling of it (a
// label outside ASCII by its own spelling). A bracket text right before a plain "(destination)" is a
// link's or an image's own, and one right before "[" is the text of a link whose label follows.
std::map<std::string, std::string> labels_used(std::string_view text) {
  std::map<std::string, std::string> used;
  for (std::size_t close = text.find(']'); close != std::string_view::npos; close = text.find(']', close + 1)) {
    if (escaped(text, close)) continue;
    const std::string_view after = text.substr(close + 1, 2048);
    if (after.starts_with('[') || plain_inline_link(after)) continue;
    const auto label = label_before(text, close);
    if (!label || label->empty()) continue;
    std::string spelling = collapsed(*label);
    if (spelling.empty()) continue;
    std::string key = key_of(spelling);
    if (key == kForeign) key += spelling;
    used.try_emplace(std::move(key), std::move(spelling));
  }
  return used;
}

// Calls `visit` with the label before each "]:" of `text`, until it answers true: each definition is
// among them (and more that are not, in code or inside a paragraph). The text after a large note's
// opening is all of it, so it is searched sixteen bytes at a time.
template <class Visit>
void each_label_defined(std::string_view text, Visit visit) {
  const auto at = [&](std::size_t close) {
    const auto label = label_before(text, close);
    return label && visit(*label);
  };
  std::size_t i = 0;
  for (; text.size() - i > byte_masks::kWidth; i += byte_masks::kWidth) {
    for (std::uint32_t hits = byte_masks::bracket_colon(text.data() + i); hits != 0; hits &= hits - 1) {
      if (at(i + static_cast<std::size_t>(byte_masks::first(hits)))) return;
    }
  }
  for (std::size_t close = text.find("]:", i); close != std::string_view::npos; close = text.find("]:", close + 1)) {
    if (at(close)) return;
  }
}

// The labels of `used` that a definition in `later` may match.
std::vector<std::string> labels_defined_later(const std::map<std::string, std::string>& used, std::string_view later) {
  std::set<std::string> defined;
  bool foreign_defined = false;
  each_label_defined(later, [&](std::string_view label) {
    std::string key = key_of(collapsed(label));
    if (key == kForeign) foreign_defined = true;
    else if (used.contains(key)) defined.insert(std::move(key));
    return defined.size() == used.size();
  });
  std::vector<std::string> suspects;
  for (const auto& [key, spelling] : used) {
    if (defined.contains(key) || (foreign_defined && key.starts_with(kForeign))) suspects.push_back(spelling);
  }
  return suspects;
}

std::size_t count_from(const std::vector<ParsedBlock>& blocks, std::size_t from) {
  return static_cast<std::size_t>(std::count_if(blocks.begin(), blocks.end(),
                                                [&](const ParsedBlock& b) { return !b.footnote && b.start >= from; }));
}

}  // namespace

std::optional<std::vector<ParsedBlock>> opening_blocks(std::string_view text, std::size_t from, std::size_t count,
                                                       bool figures) {
  std::vector<ParsedBlock> parsed;
  for (std::size_t stretch = std::max(from, kFirstStretch);; stretch *= 4) {
    if (stretch > text.size() / 4) return std::nullopt;
    const std::size_t cut = text.find('\n', stretch);
    if (cut == std::string_view::npos) return std::nullopt;
    auto blocks = parse_blocks(text.substr(0, cut + 1), figures);
    if (!blocks) return std::nullopt;
    // The last block may go on past the stretch; the ones before it are closed.
    std::erase_if(*blocks, [](const ParsedBlock& b) { return b.footnote; });
    if (count_from(*blocks, from) < count + 2) continue;
    blocks->pop_back();
    parsed = std::move(*blocks);
    break;
  }

  // A label that the opening uses and does not define may be defined further on, which changes its HTML.
  const std::size_t opening_end = parsed.back().end;
  const std::vector<std::string> suspects =
      labels_defined_later(labels_used(text.substr(0, opening_end)), text.substr(opening_end));
  if (suspects.empty()) return parsed;
  // Whether the opening defines them (the first definition of a label holds): each one alone in a
  // paragraph after it shows a link, a footnote or, undefined, its own brackets.
  std::string probe(text.substr(0, opening_end));
  for (const std::string& label : suspects) probe += "\n\n[" + label + "]";
  const auto probed = parse_blocks(probe + "\n", figures);
  if (!probed) return std::nullopt;
  std::vector<const ParsedBlock*> answers;
  for (const ParsedBlock& b : *probed) {
    if (!b.footnote && b.start >= opening_end) answers.push_back(&b);
  }
  const bool all_defined = answers.size() == suspects.size() &&
                           std::none_of(answers.begin(), answers.end(),
                                        [](const ParsedBlock* b) { return b->html.starts_with("<p>["); });
  if (!all_defined) return std::nullopt;
  return parsed;
}

}  // namespace scrivlane::md
