/*
 * String helpers for building the export. They escape text for element content and attributes,
 * escape embedded style and script text, pull a heading's text out of a block, and count visible
 * characters. None of them parses HTML: a tag is recognized only by its '<' and '>' bytes, and
 * text is handled as UTF-8 bytes.
 */
#include "app/export/html_text.h"

#include <array>
#include <utility>

namespace scrivlane::exporting {
namespace {

// The search resumes after the inserted text, so each pass decodes a given spot only once.
// Decoding "&amp;lt;" by the "&amp;" pass leaves "&lt;" unscanned; the later "&lt;" pass then
// turns it into '<'.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// ASCII whitespace only. A decoded &nbsp; becomes a plain space and so is trimmed, but other
// Unicode spaces are not.
constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  // The input size is a lower bound on the output, since each escape only lengthens the text.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // An apostrophe is not escaped, so the output is fit only for double-quoted attribute
      // values.
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string escape_embedded(std::string_view text) {
  std::string out(text);
  // For example, "a</b</" becomes "a<\/b<\/".
  replace_all(out, "</", "<\\/");
  return out;
}

std::optional<std::string> first_tag_text(std::string_view html, std::string_view lower, std::string_view tag) {
  // Searched in the lower-cased copy, so "<H2>X</h2>" is found, but positions are then used in
  // html. Both strings must therefore have the same length.
  const std::size_t open = lower.find("<" + std::string(tag));
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t open_end = html.find('>', open);
  if (open_end == std::string_view::npos) return std::nullopt;
  // Searched in html as written, so "<H2>X</H2>" yields none.
  const std::size_t close = html.find("</" + std::string(tag) + ">", open_end + 1);
  if (close == std::string_view::npos) return std::nullopt;
  // Everything between the two tags, inner tags included, e.g. "x <code>y</code>".
  std::string text(html.substr(open_end + 1, close - open_end - 1));
  // In this order, so a doubly escaped '&amp;lt;' ends as a bare '<'.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEntities{{
      {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}}};
  for (const auto& [entity, plain] : kEntities) replace_all(text, entity, plain);
  // Trimmed after decoding, so a trailing &nbsp; is trimmed away too.
  return trimmed(text);
}

std::size_t characters_outside_tags(std::string_view html) {
  std::size_t count = 0;
  bool in_tag = false;
  for (const char c : html) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++count;  // a lead byte or ASCII: one code point
    }
  }
  return count;
}

}  // namespace scrivlane::exporting
