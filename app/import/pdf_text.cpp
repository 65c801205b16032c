#include "app/import/pdf_text.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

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

// A word as poppler found it on the page.
struct Word {
  poppler::text_box box;
  bool space_after = false;
};

// One character of a line where it was drawn.
struct Drawn {
  char32_t c = 0;
  double left = 0, right = 0;
};

bool is_lam_alef_pair(char32_t lam, char32_t alef) {
  return lam == U'\u0644' && (alef == U'\u0622' || alef == U'\u0623' || alef == U'\u0625' || alef == U'\u0627');
}

// The characters of a word from left to right on the page. Poppler keeps a word's characters in the
// order they were drawn, which for right-to-left text may be either way, so their boxes decide.
// The lam-alef ligature is one glyph whose two letters poppler places left then right in reading
// order: on the page the lam is the right half, so it goes after the alef.
std::vector<Drawn> drawn_characters(const poppler::text_box& word) {
  const poppler::ustring units = word.text();
  std::vector<Drawn> out;
  std::size_t index = 0;
  for (std::size_t i = 0; i < units.size(); ++i, ++index) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    out.push_back({c, 0, 0});
  }
  const poppler::rectf whole = word.bbox();
  bool boxed = true;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const poppler::rectf box = word.char_bbox(i);
    boxed = boxed && box.width() > 0;
    out[i].left = boxed ? box.left() : whole.left();
    out[i].right = boxed ? box.right() : whole.right();
  }
  if (!boxed) return out;
  std::stable_sort(out.begin(), out.end(), [](const Drawn& a, const Drawn& b) { return a.left < b.left; });
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    const bool one_glyph = std::abs(out[i].right - out[i + 1].left) < 0.01 &&
                           std::abs((out[i].right - out[i].left) - (out[i + 1].right - out[i + 1].left)) < 0.01;
    if (one_glyph && is_lam_alef_pair(out[i].c, out[i + 1].c)) std::swap(out[i].c, out[i + 1].c);
  }
  return out;
}

// The line as drawn, left to right, in UTF-16: words by their place, a space where poppler saw one
// or where the gap is wider than a fifth of the line's height.
std::u16string visual_text(std::vector<Word> words, double height) {
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.box.bbox().left() < b.box.bbox().left(); });
  std::u16string out;
  double previous_right = 0;
  bool space_pending = false;
  for (std::size_t w = 0; w < words.size(); ++w) {
    const std::vector<Drawn> characters = drawn_characters(words[w].box);
    if (characters.empty()) continue;
    if (!out.empty() && (space_pending || characters.front().left - previous_right > height * 0.2)) out += u' ';
    for (const Drawn& d : characters) {
      if (d.c >= 0x10000) {
        out += static_cast<char16_t>(0xD800 + ((d.c - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + ((d.c - 0x10000) & 0x3FF));
      } else {
        out += static_cast<char16_t>(d.c);
      }
    }
    previous_right = characters.back().right;
    space_pending = words[w].space_after;
  }
  return out;
}

std::string utf8_of(const std::u16string& text) {
  poppler::ustring units(text.size(), 0);
  std::copy(text.begin(), text.end(), units.begin());
  return utf8_of(units);
}

// Right-to-left text (Arabic, Hebrew) is drawn in visual order: the inverse of the Unicode
// bidirectional algorithm puts it back in reading order, numbers and punctuation included. The
// paragraph's direction is that of the first strong character on the left: a line that starts with
// Latin or Chinese text is read left to right.
UBiDiLevel paragraph_level(const std::u16string& visual) {
  for (int32_t i = 0; i < static_cast<int32_t>(visual.size());) {
    UChar32 c;
    U16_NEXT(visual.data(), i, static_cast<int32_t>(visual.size()), c);
    const UCharDirection direction = u_charDirection(c);
    if (direction == U_LEFT_TO_RIGHT) return 0;
    if (direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC) return 1;
  }
  return 0;
}

std::string logical_text(const std::u16string& visual) {
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(visual.size()), 0, &status);
  std::u16string logical(visual.size(), u'\0');
  if (U_SUCCESS(status)) {
    ubidi_setReorderingMode(bidi, UBIDI_REORDER_INVERSE_LIKE_DIRECT);
    ubidi_setPara(bidi, visual.data(), static_cast<int32_t>(visual.size()), paragraph_level(visual), nullptr, &status);
    const int32_t length = ubidi_writeReordered(bidi, logical.data(), static_cast<int32_t>(logical.size()), 0, &status);
    if (U_SUCCESS(status)) logical.resize(static_cast<std::size_t>(length));
  }
  if (bidi != nullptr) ubidi_close(bidi);
  return utf8_of(U_SUCCESS(status) ? logical : visual);
}

// Words gathered into lines: a word that starts below the current line's middle, or well left of
// where the line ended, begins a new line. Bullet glyphs come in a flow of their own; they only mark
// the line beside them.
std::vector<Line> page_lines(const poppler::page& page) {
  std::vector<Line> lines;
  std::vector<std::vector<Word>> words;
  std::vector<poppler::rectf> bullets;
  double line_end = 0;
  std::vector<poppler::text_box> boxes = page.text_list();
  for (poppler::text_box& word : boxes) {
    const poppler::rectf box = word.bbox();
    if (is_bullet_glyph(utf8_of(word.text()))) {
      bullets.push_back(box);
      continue;
    }
    const bool new_line = lines.empty() || box.top() > (lines.back().top + lines.back().bottom) / 2 ||
                          box.bottom() < lines.back().top || box.left() + 1 < line_end - box.width() * 4;
    if (new_line) {
      lines.push_back({"", box.left(), box.top(), box.bottom(), false});
      words.emplace_back();
    } else {
      lines.back().left = std::min(lines.back().left, box.left());
      lines.back().top = std::min(lines.back().top, box.top());
      lines.back().bottom = std::max(lines.back().bottom, box.bottom());
    }
    const bool space_after = word.has_space_after();
    words.back().push_back({std::move(word), space_after});
    line_end = box.right();
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    line.text = logical_text(visual_text(std::move(words[i]), line.bottom - line.top));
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
