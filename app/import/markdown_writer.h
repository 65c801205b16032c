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
  // A list item at a nesting level from 0; consecutive items form one list. A level deeper than one
  // below the item before it is taken as one below.
  void bullet(int level, std::string_view text);
  // A numbered item: the number after the previous item of its list, or `start` when it opens one.
  void numbered(int level, std::string_view text, int start = 1);
  // A pipe table; the first row is the header. Rows shorter than the widest are padded.
  void table(const std::vector<std::vector<std::string>>& rows);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  struct ListLevel {
    std::size_t content_column;  // where an item's text starts, and so its children's markers
    bool numbered;
    int number;
  };
  void block_break(bool list_item);
  void list_item(int level, bool numbered, int start, std::string_view text);
  std::string out_;
  bool in_list_ = false;
  std::vector<ListLevel> levels_;  // the open list of each nesting level
};

}  // namespace scrivlane::imports
