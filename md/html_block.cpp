/*
 * Recognises the first lines of the CommonMark HTML blocks that end only at their own end marker,
 * and tells whether a later line holds that marker. Tag names compare without regard to case.
 * Kinds 2 to 5 look for exact ASCII markers.
 */
#include "md/html_block.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace scrivlane::md {
namespace {

constexpr std::array<std::string_view, 4> kRawTags = {"script", "pre", "style", "textarea"};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) { return lower(a) == lower(b); });
}

bool contains_ignoring_case(std::string_view text, std::string_view needle) {
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

int html_block_end_marker_kind(std::string_view line) {
  // At most three leading spaces are dropped. With four, the line keeps a space before '<', and no
  // kind matches.
  const std::size_t indent = std::min(line.find_first_not_of(' '), std::min<std::size_t>(3, line.size()));
  line.remove_prefix(indent);
  if (line.starts_with('<')) {
    const std::string_view after = line.substr(1);
    for (std::string_view tag : kRawTags) {
      if (!starts_with_ignoring_case(after, tag)) continue;
      // A tag name at the very end of the line counts as followed by a newline. So "<pre" alone
      // opens kind 1, while "<prefix" does not.
      const char next = after.size() > tag.size() ? after[tag.size()] : '\n';
      if (next == ' ' || next == '\t' || next == '>' || next == '\n' || next == '\r') return 1;
    }
  }
  if (line.starts_with("<!--")) return 2;
  if (line.starts_with("<?")) return 3;
  // This is tested after "<!--", so a comment takes kind 2. "<![CDATA[" has '[' in the third place
  // and so falls through to kind 5.
  if (line.size() > 2 && line.starts_with("<!") && is_ascii_letter(line[2])) return 4;
  if (line.starts_with("<![CDATA[")) return 5;
  return 0;
}

bool html_block_ends_on(int kind, std::string_view line) {
  switch (kind) {
    case 1:
      // Kind 1 ends at the closing tag of any of the four raw tags, not only the one that opened
      // it. A "<script>" block thus ends on a line holding "</pre>".
      return std::any_of(kRawTags.begin(), kRawTags.end(), [&](std::string_view tag) {
        const std::string closing = "</" + std::string(tag) + ">";
        return contains_ignoring_case(line, closing);
      });
    case 2: return line.find("-->") != std::string_view::npos;
    case 3: return line.find("?>") != std::string_view::npos;
    case 4: return line.find('>') != std::string_view::npos;
    case 5: return line.find("]]>") != std::string_view::npos;
    default: return false;
  }
}

}  // namespace scrivlane::md
