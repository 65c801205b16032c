#include "app/import/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/import/markdown_writer.h"

namespace scrivlane::imports {
namespace {

struct Line {
  std::string text;
  double left = 0;
  double top = 0;
  double bottom = 0;
  bool bullet = false;
};

std::string utf8_of(const poppler::ustring& text) {
  const poppler::byte_array bytes = text.to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

bool is_bullet_glyph(std::string_view text) {
  for (const std::string_view glyph : {"•", "◦", "▪", "▫", "‣", "⁃", "●", "○", "■", "□", "–", "·", "-"}) {
    if (text == glyph) return true;
  }
  return false;
}

// Hebrew and Arabic letters, their supplements and presentation forms.
bool right_to_left(unsigned c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool is_letter_or_digit(unsigned c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
}
// Poppler hands over right-to-left words (often single letters) in the order they are drawn, left
// to right, with the letters of a word in that order too: read as they are, Arabic and Hebrew come
// out backwards.
bool written_right_to_left(const poppler::ustring& word) {
  for (const auto unit : word) {
    if (is_letter_or_digit(unit)) return right_to_left(unit);
  }
  return false;
}

// Words in reading order, gathered into lines: a word that starts below the current line's middle,
// or well left of where the line ended, begins a new line. Bullet glyphs come in a flow of their
// own; they only mark the line beside them.
std::vector<Line> page_lines(const poppler::page& page) {
  std::vector<Line> lines;
  std::vector<poppler::rectf> bullets;
  double line_end = 0;
  bool space_pending = false;
  // Consecutive right-to-left words (or single letters) of the current line as drawn, each already
  // in reading order, with whether a space follows it on the page.
  std::vector<std::pair<std::string, bool>> run;
  const auto end_run = [&] {
    for (std::size_t i = run.size(); i-- > 0;) {
      lines.back().text += run[i].first;
      if (i > 0 && run[i - 1].second) lines.back().text += ' ';
    }
    run.clear();
  };
  for (const poppler::text_box& word : page.text_list()) {
    const poppler::rectf box = word.bbox();
    poppler::ustring units = word.text();
    const bool backwards = written_right_to_left(units);
    // A box of one glyph may hold two letters in reading order already (the lam-alef ligature).
    if (backwards && units.size() > 2) std::reverse(units.begin(), units.end());
    std::string text = utf8_of(units);
    if (is_bullet_glyph(text)) {
      bullets.push_back(box);
      continue;
    }
    const bool new_line = lines.empty() || box.top() > (lines.back().top + lines.back().bottom) / 2 ||
                          box.bottom() < lines.back().top || box.left() + 1 < line_end - box.width() * 4;
    if (!run.empty() && (new_line || !backwards)) end_run();
    if (new_line) {
      lines.push_back({"", box.left(), box.top(), box.bottom(), false});
    } else {
      if (space_pending && run.empty()) lines.back().text += ' ';
      lines.back().top = std::min(lines.back().top, box.top());
      lines.back().bottom = std::max(lines.back().bottom, box.bottom());
    }
    if (backwards) run.emplace_back(std::move(text), word.has_space_after());
    else lines.back().text += text;
    line_end = box.right();
    space_pending = word.has_space_after();
  }
  if (!run.empty()) end_run();
  for (Line& line : lines) {
    line.bullet = std::any_of(bullets.begin(), bullets.end(), [&](const poppler::rectf& b) {
      const double middle = (b.top() + b.bottom()) / 2;
      return middle >= line.top && middle <= line.bottom && b.right() <= line.left + 1;
    });
  }
  return lines;
}

// A new paragraph starts at a bullet, where the text goes back up (another column or flow), after
// a gap wider than a third of a line, or where the size of the type changes (a heading).
bool starts_paragraph(const Line& line, const Line& previous) {
  const double height = line.bottom - line.top, previous_height = previous.bottom - previous.top;
  const double larger = std::max(height, previous_height);
  return line.bullet || line.top < previous.top || line.top - previous.bottom > larger * 0.3 ||
         std::abs(height - previous_height) > larger * 0.15;
}

}  // namespace

Result<std::string, std::string> pdf_to_markdown(std::string_view bytes) {
  // Poppler's own complaints about damaged files go nowhere: the result says what matters.
  poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return Err{std::string("PDF 文件过大")};
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!document) return Err{std::string("PDF 文件已损坏、不完整或已加密")};
  if (document->is_locked()) return Err{std::string("PDF 文件已加密")};

  MarkdownWriter out;
  for (int index = 0; index < document->pages(); ++index) {
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const std::vector<Line> lines = page_lines(*page);
    std::string paragraph;
    bool bullet = false;
    double bullet_text_left = 0;
    const auto flush = [&] {
      if (bullet) out.bullet(0, paragraph);
      else out.paragraph(paragraph);
      paragraph.clear();
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // A list item also ends where a line starts left of its text.
      const bool outdented = bullet && lines[i].left < bullet_text_left - 2;
      if (i > 0 && (outdented || starts_paragraph(lines[i], lines[i - 1]))) flush();
      if (paragraph.empty()) {
        bullet = lines[i].bullet;
        bullet_text_left = lines[i].left;
      }
      paragraph += (paragraph.empty() ? "" : " ") + lines[i].text;
    }
    flush();
  }
  if (out.text().empty()) return Err{std::string("PDF 没有可提取的文字（可能是扫描件）")};
  return out.take();
}

}  // namespace scrivlane::imports
