#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace scrivlane::imports {

// Markdown built by our own readers (spreadsheets, slides, legacy text): plain text is escaped so
// that it reads back as the same text, never as markup.

// The text on one line with Markdown's punctuation escaped; line breaks become spaces. At the start
// of a line, what would open a heading, list, quote or rule is escaped too (not needed in a cell).
std::string escape_inline(std::string_view text, bool line_start = true);

// Blocks of a note, separated by one blank line.
class MarkdownWriter {
 public:
  void heading(int level, std::string_view text);
  void paragraph(std::string_view text);
  // A list item at a nesting level from 0; consecutive items form one list.
  void bullet(int level, std::string_view text);
  // A pipe table; the first row is the header. Rows shorter than the widest are padded.
  void table(const std::vector<std::vector<std::string>>& rows);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void block_break(bool list_item);
  std::string out_;
  bool in_list_ = false;
};

}  // namespace scrivlane::imports
