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

// A stretch of a paragraph's text and how it is set.
struct Span {
  std::string text;
  bool bold = false;
  bool italic = false;
};

// The spans on one line, escaped as escape_inline escapes them, bold as "**…**" and italic as "*…*".
// The marks hug the words (spaces stay outside) and are left out where Markdown would not read them
// as emphasis (a mark between a letter and punctuation, or right after another span's marks), so
// the text never shows a stray "*".
std::string escape_spans(const std::vector<Span>& spans, bool line_start = true);

// Blocks of a note, separated by one blank line.
class MarkdownWriter {
 public:
  void heading(int level, std::string_view text);
  void paragraph(std::string_view text);
  void paragraph(const std::vector<Span>& spans);
  // A list item at a nesting level from 0; consecutive items form one list. A level deeper than one
  // below the item before it is taken as one below.
  void bullet(int level, std::string_view text);
  void bullet(int level, const std::vector<Span>& spans);
  // A numbered item: the number after the previous item of its list, or `start` when it opens one.
  void numbered(int level, std::string_view text, int start = 1);
  void numbered(int level, const std::vector<Span>& spans, int start = 1);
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
  void escaped_paragraph(const std::string& escaped);
  void list_item(int level, bool numbered, int start, const std::string& escaped);
  std::string out_;
  bool in_list_ = false;
  std::vector<ListLevel> levels_;  // the open list of each nesting level
};

}  // namespace scrivlane::imports
