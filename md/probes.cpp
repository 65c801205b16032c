#include "md/probes.h"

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

}  // namespace scrivlane::md
