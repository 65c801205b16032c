#include "app/import/markdown_writer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include <unicode/uchar.h>

namespace scrivlane::imports {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// "amp;", "#x41;": a name or number and a semicolon, as an entity reference needs.
bool starts_entity(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '#') ++i;
  const std::size_t start = i;
  while (i < text.size() && i < 33 && std::isalnum(static_cast<unsigned char>(text[i]))) ++i;
  return i > start && i < text.size() && text[i] == ';';
}

// The text with runs of white space as one space and Markdown's punctuation escaped.
void append_escaped(std::string& out, std::string_view text) {
  static constexpr std::string_view kEscaped = "\\`*_[]<|~";
  bool after_space = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (is_space(c)) {
      if (!after_space) out.push_back(' ');
      after_space = true;
      continue;
    }
    after_space = false;
    // "&" only where it could start an entity ("&amp;"), to keep "R&D" as it is.
    const bool entity = c == '&' && starts_entity(text.substr(i + 1));
    if (entity || kEscaped.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
}

// What would open a heading, list, quote or rule at the start of a line, escaped.
void escape_line_start(std::string& out) {
  if (!out.empty() && std::string_view("#-+=>").find(out.front()) != std::string_view::npos) out.insert(0, 1, '\\');
  const std::size_t digits = out.find_first_not_of("0123456789");
  if (digits != std::string::npos && digits > 0 && (out[digits] == '.' || out[digits] == ')')) out.insert(digits, 1, '\\');
}

// The character whose UTF-8 starts at text[at]; U+FFFD where the sequence is broken.
char32_t character_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return 0xFFFD;
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0xFFFD;
    c = c << 6 | (byte(at + i) & 0x3F);
  }
  return c;
}

// The first and the last character of text, 0 for none.
char32_t first_character(std::string_view text) {
  return text.empty() ? 0 : character_at(text, 0);
}
char32_t last_character(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t at = text.size() - 1;
  while (at > 0 && text.size() - at < 4 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return character_at(text, at);
}

bool is_white(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Markdown parsers differ on whether symbols (U+20AC, U+2192) count as punctuation beside an
// emphasis mark: inside the marks they count, outside they do not, so a mark is kept only where
// every reading takes it as emphasis.
bool is_punctuation(char32_t c, bool with_symbols) {
  if (c < 0x80) return std::ispunct(static_cast<int>(c)) != 0;
  const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
  const bool symbol = type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL || type == U_OTHER_SYMBOL;
  return u_ispunct(static_cast<UChar32>(c)) || (with_symbols && symbol);
}

// Whether marks around `inner` (escaped, neither end a space) read as emphasis between the
// characters `before` and `after` (0 at the ends of the line): an opening mark must not stand
// between a letter and punctuation, nor a closing one between punctuation and a letter.
bool reads_as_emphasis(char32_t before, std::string_view inner, char32_t after) {
  const char32_t first = first_character(inner), last = last_character(inner);
  if (first == 0 || is_white(first) || is_white(last)) return false;
  const auto open_side = [](char32_t c) { return c == 0 || is_white(c) || is_punctuation(c, false); };
  return (!is_punctuation(first, true) || open_side(before)) && (!is_punctuation(last, true) || open_side(after));
}

}  // namespace

std::string escape_inline(std::string_view text, bool line_start) {
  std::string out;
  out.reserve(text.size() + 8);
  append_escaped(out, trim(text));
  if (line_start) escape_line_start(out);
  return out;
}

std::string escape_spans(const std::vector<Span>& spans, bool line_start) {
  // Runs of white space become one space, which goes with the text before it; neighbours set alike join.
  std::vector<Span> joined;
  bool space = false;
  for (const Span& span : spans) {
    for (const char c : span.text) {
      if (is_space(c)) {
        space = !joined.empty();
        continue;
      }
      if (space) joined.back().text += ' ';
      space = false;
      if (joined.empty() || joined.back().bold != span.bold || joined.back().italic != span.italic) joined.push_back({{}, span.bold, span.italic});
      joined.back().text += c;
    }
  }
  std::vector<std::string> escaped(joined.size());
  for (std::size_t i = 0; i < joined.size(); ++i) append_escaped(escaped[i], trim(joined[i].text));
  std::string out;
  bool after_marks = false;  // the span before closed its marks with no space after them
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const bool spaced = joined[i].text.back() == ' ';
    const char32_t before = out.empty() ? 0 : last_character(out);
    const char32_t after = spaced ? U' ' : i + 1 < joined.size() ? first_character(escaped[i + 1]) : 0;
    const std::string marks = std::string(joined[i].bold ? "**" : "") + (joined[i].italic ? "*" : "");
    const bool marked = !marks.empty() && !after_marks && reads_as_emphasis(before, escaped[i], after);
    out += marked ? marks + escaped[i] + marks : escaped[i];
    after_marks = marked && !spaced;
    if (spaced && i + 1 < joined.size()) out += ' ';
  }
  if (line_start) escape_line_start(out);
  return out;
}

void MarkdownWriter::block_break(bool list_item) {
  if (!out_.empty()) out_ += (list_item && in_list_) ? "\n" : "\n\n";
  in_list_ = list_item;
}

void MarkdownWriter::heading(int level, std::string_view text) {
  const std::string escaped = escape_inline(text);
  if (escaped.empty()) return;
  block_break(false);
  out_.append(static_cast<std::size_t>(std::clamp(level, 1, 6)), '#');
  out_ += ' ' + escaped;
}

void MarkdownWriter::paragraph(std::string_view text) {
  escaped_paragraph(escape_inline(text));
}

void MarkdownWriter::paragraph(const std::vector<Span>& spans) {
  escaped_paragraph(escape_spans(spans));
}

void MarkdownWriter::escaped_paragraph(const std::string& escaped) {
  if (escaped.empty()) return;
  block_break(false);
  out_ += escaped;
}

void MarkdownWriter::bullet(int level, std::string_view text) {
  list_item(level, false, 0, escape_inline(text));
}

void MarkdownWriter::bullet(int level, const std::vector<Span>& spans) {
  list_item(level, false, 0, escape_spans(spans));
}

void MarkdownWriter::numbered(int level, std::string_view text, int start) {
  list_item(level, true, start, escape_inline(text));
}

void MarkdownWriter::numbered(int level, const std::vector<Span>& spans, int start) {
  list_item(level, true, start, escape_spans(spans));
}

void MarkdownWriter::list_item(int level, bool numbered, int start, const std::string& escaped) {
  if (escaped.empty()) return;
  if (!in_list_) levels_.clear();
  block_break(true);
  const std::size_t at = std::min(static_cast<std::size_t>(std::clamp(level, 0, 8)), levels_.size());
  // A child's marker stands where its parent's text starts: "1. " is wider than "- ".
  const std::size_t indent = at == 0 ? 0 : levels_[at - 1].content_column;
  const bool continues = at < levels_.size() && levels_[at].numbered && numbered;
  const int number = numbered ? (continues ? levels_[at].number + 1 : std::max(start, 0)) : 0;
  const std::string marker = numbered ? std::to_string(number) + ". " : "- ";
  levels_.resize(at);
  levels_.push_back({indent + marker.size(), numbered, number});
  out_.append(indent, ' ');
  out_ += marker + escaped;
}

void MarkdownWriter::table(const std::vector<std::vector<std::string>>& rows) {
  std::size_t columns = 0;
  for (const auto& row : rows) columns = std::max(columns, row.size());
  if (columns == 0) return;
  block_break(false);
  const auto write_row = [&](const std::vector<std::string>* row) {
    out_ += '|';
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string cell = row != nullptr && c < row->size() ? escape_inline((*row)[c], false) : std::string();
      out_ += ' ' + cell + " |";
    }
  };
  write_row(&rows.front());
  out_ += "\n|";
  for (std::size_t c = 0; c < columns; ++c) out_ += " --- |";
  for (std::size_t r = 1; r < rows.size(); ++r) {
    out_ += '\n';
    write_row(&rows[r]);
  }
}

}  // namespace scrivlane::imports
