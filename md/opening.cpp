#include "md/opening.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

namespace scrivlane::md {
namespace {

constexpr std::size_t kFirstStretch = 64 << 10;
// A link label holds at most 999 characters; a longer bracket text is no label.
constexpr std::size_t kLabelLimit = 999;
// The key of a label with a character outside ASCII, whose case folding this does not follow ("ß" is
// "ss", the Kelvin sign "k"): it may match any label.
constexpr std::string_view kForeign = "\x80";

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
  std::string key(spelling);
  for (char& c : key) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::string(kForeign);
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// The bracket texts of `text` that could be labels, by key, each with one spelling of it.
std::map<std::string, std::string> labels_used(std::string_view text) {
  std::map<std::string, std::string> used;
  for (std::size_t close = text.find(']'); close != std::string_view::npos; close = text.find(']', close + 1)) {
    if (escaped(text, close)) continue;
    const auto label = label_before(text, close);
    if (!label || label->empty()) continue;
    std::string spelling = collapsed(*label);
    if (!spelling.empty()) used.try_emplace(key_of(spelling), std::move(spelling));
  }
  return used;
}

// The keys of every "[label]:" in `text`: each definition is among them (and more that are not, in code
// or inside a paragraph).
std::set<std::string> labels_defined(std::string_view text) {
  std::set<std::string> defined;
  for (std::size_t close = text.find("]:"); close != std::string_view::npos; close = text.find("]:", close + 1)) {
    const auto label = label_before(text, close);
    if (label) defined.insert(key_of(collapsed(*label)));
  }
  return defined;
}

// The labels of `used` that a definition in `later` may match.
std::vector<std::string> labels_defined_later(const std::map<std::string, std::string>& used, std::string_view later) {
  const std::set<std::string> defined = labels_defined(later);
  const bool any_foreign = defined.contains(std::string(kForeign));
  std::vector<std::string> suspects;
  for (const auto& [key, spelling] : used) {
    const bool foreign = key == kForeign;
    if (any_foreign || (foreign && !defined.empty()) || defined.contains(key)) suspects.push_back(spelling);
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
