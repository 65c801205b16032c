#include "app/import/markdown_writer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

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

}  // namespace

std::string escape_inline(std::string_view text, bool line_start) {
  static constexpr std::string_view kEscaped = "\\`*_[]<|~";
  text = trim(text);
  std::string out;
  out.reserve(text.size() + 8);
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
  if (!line_start) return out;
  if (!out.empty() && std::string_view("#-+=>").find(out.front()) != std::string_view::npos) out.insert(0, 1, '\\');
  const std::size_t digits = out.find_first_not_of("0123456789");
  if (digits != std::string::npos && digits > 0 && (out[digits] == '.' || out[digits] == ')')) out.insert(digits, 1, '\\');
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
  const std::string escaped = escape_inline(text);
  if (escaped.empty()) return;
  block_break(false);
  out_ += escaped;
}

void MarkdownWriter::bullet(int level, std::string_view text) {
  list_item(level, false, 0, text);
}

void MarkdownWriter::numbered(int level, std::string_view text, int start) {
  list_item(level, true, start, text);
}

void MarkdownWriter::list_item(int level, bool numbered, int start, std::string_view text) {
  const std::string escaped = escape_inline(text);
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
