#include "md/probes.h"

#include <cstring>
#include <string>

#include "md/parse.h"
#include "md/unicode_space.h"

namespace scrivlane::md {
namespace {

// The first non-blank line from `offset` on, cut at '\n' (without it); empty when there is none.
std::string_view first_content_line(std::string_view text, std::size_t offset) {
  std::size_t start = offset;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = text.substr(start, end - start);
    if (!is_blank(line)) return line;
    start = end + 1;
  }
  return {};
}

bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of a list marker at the start of `line` including the space or tab after it, or 0. A marker
// that ends the line starts an empty item.
std::size_t list_marker_length(std::string_view line) {
  const auto ends_marker = [&](std::size_t at) { return at == line.size() || is_space_or_tab(line[at]); };
  if (!line.empty() && (line[0] == '*' || line[0] == '+' || line[0] == '-') && ends_marker(1)) {
    return std::min<std::size_t>(2, line.size());
  }
  std::size_t digits = 0;
  while (digits < line.size() && digits < 10 && is_digit(line[digits])) ++digits;
  if (digits == 0 || digits > 9 || digits >= line.size()) return 0;
  if ((line[digits] == '.' || line[digits] == ')') && ends_marker(digits + 1)) {
    return std::min(digits + 2, line.size());
  }
  return 0;
}

// Strips block-quote markers and list markers from the start of a line.
std::string_view strip_container_markers(std::string_view line) {
  for (;;) {
    std::size_t indent = 0;
    while (indent < 3 && indent < line.size() && line[indent] == ' ') ++indent;
    const std::string_view rest = line.substr(indent);
    if (rest.starts_with('>')) {
      line = rest.substr(rest.size() > 1 && rest[1] == ' ' ? 2 : 1);
    } else if (const std::size_t marker = list_marker_length(rest); marker > 0) {
      line = rest.substr(marker);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    } else {
      return line;
    }
  }
}

// Footnote definitions are rare, and may sit at any depth inside list items: any "[^…]:" counts.
bool line_has_footnote_definition(std::string_view line) {
  const std::size_t caret = line.find("[^");
  return caret != std::string_view::npos && line.find("]:", caret) != std::string_view::npos;
}

}  // namespace

bool has_content_after(std::string_view text, std::size_t offset) {
  return !is_blank(text.substr(std::min(offset, text.size())));
}

bool next_content_line_indented(std::string_view text, std::size_t offset) {
  const std::string_view line = first_content_line(text, offset);
  return !line.empty() && is_space_or_tab(line.front());
}

bool next_line_is_list_item(std::string_view text, std::size_t offset) {
  std::string_view line = first_content_line(text, offset);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return list_marker_length(line) > 0;
}

bool line_is_indented(std::string_view text, std::size_t offset) {
  const std::size_t newline = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
  const std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
  return start < text.size() && is_space_or_tab(text[start]);
}

bool quote_absorbs_next(std::string_view text) {
  std::string probe = "> z";
  probe.append(text);
  const auto parsed = parse_blocks(probe, false);
  return !parsed || parsed->empty() || parsed->front().end > 3;
}

namespace {

// Reads the lines of a text in order and tells whether each holds a definition, given the lines before it.
struct DefinitionScan {
  // A label may span lines: "[" opens it on one line and "]:" closes it on a later one of the same paragraph.
  bool label_open = false;

  bool holds_definition(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line_has_footnote_definition(line)) return true;
    if (is_blank(line)) {
      label_open = false;
      return false;
    }
    // A lone '\r' also starts a line.
    for (std::size_t from = 0; from != std::string_view::npos;) {
      const std::size_t cr = line.find('\r', from);
      const std::string_view part = line.substr(from, cr == std::string_view::npos ? cr : cr - from);
      from = cr == std::string_view::npos ? cr : cr + 1;
      if (label_open && part.find("]:") != std::string_view::npos) return true;
      for (std::string_view candidate : {part, strip_container_markers(part)}) {
        const std::size_t bracket = candidate.find_first_not_of(' ');
        if (bracket == std::string_view::npos || bracket > 3 || candidate[bracket] != '[') continue;
        if (candidate.find("]:", bracket) != std::string_view::npos) return true;
        if (candidate.find(']', bracket) == std::string_view::npos) label_open = true;
      }
    }
    return false;
  }
};

}  // namespace

bool has_reference_definition(std::string_view text) {
  DefinitionScan scan;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = newline == nullptr ? end : newline;
    if (scan.holds_definition(std::string_view(p, static_cast<std::size_t>(line_end - p)))) return true;
    p = line_end + 1;
  }
  return false;
}

}  // namespace scrivlane::md
