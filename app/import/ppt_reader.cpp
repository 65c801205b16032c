// Legacy PowerPoint (ppt, pps, pot): the "PowerPoint Document" stream's records. A slide's title and
// body placeholders keep their text in the document's slide list; text boxes, shapes and table cells
// keep it in the slide's own drawing. Per slide: its title as a heading (else "幻灯片 n"), body text
// as bullets, then the text of its boxes as paragraphs; a paragraph whose style says it has a bullet
// (or none) is written so, at its indent level (numbered when its box numbers it automatically),
// with its bold and italic words marked. A table is a group of shapes marked as one: its cells,
// placed by where they sit, become a pipe table. Masters, notes and handouts are left out.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/import/compound_file.h"
#include "app/import/markdown_writer.h"
#include "app/import/office_readers.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace {

enum RecordType : std::uint16_t {
  kSlide = 0x03EE,
  kNotes = 0x03F0,
  kSlidePersistAtom = 0x03F3,
  kMainMaster = 0x03F8,
  kHandout = 0x0FC9,
  kTextHeaderAtom = 0x0F9F,
  kTextCharsAtom = 0x0FA0,
  kStyleTextPropAtom = 0x0FA1,
  kTextBytesAtom = 0x0FA8,
  kSlideListWithText = 0x0FF0,
  kStyleTextProp9Atom = 0x0FAC,
  kBinaryTagData = 0x138B,
  kGroupShape = 0xF003,
  kShape = 0xF004,
  kShapeProperties = 0xF00B,
  kChildAnchor = 0xF00F,
  kMoreShapeProperties = 0xF122,
};
// The shape property that makes a group a table.
constexpr std::uint16_t kTableProperties = 0x03A0;
// Text types of TextHeaderAtom.
constexpr std::uint32_t kTitle = 0, kBody = 1, kCenterBody = 5, kCenterTitle = 6, kHalfBody = 7, kQuarterBody = 8;

// How a paragraph is set: as a list item (and at which level) or not; unknown when the file says
// nothing and the master decides.
struct ParagraphStyle {
  std::optional<bool> bullet;
  int level = 0;
};

// How characters are set where the text's style atom says so; what the master sets is not read.
struct CharacterStyle {
  bool bold = false;
  bool italic = false;
  // Consecutive runs with the same mark share one entry of the shape's PowerPoint 9 styles
  // (StyleTextProp9Atom), where automatic numbering is kept; a new mark starts the next entry.
  std::uint8_t style9_mark = 0;
};

struct Text {
  std::uint32_t type = 4;
  std::string text;  // paragraphs separated by '\r'
  std::string_view atom;  // the text atom itself, in the stream
  bool wide = false;      // UTF-16 characters, else one byte each
  std::size_t characters = 0;  // in the file's units, paragraph marks included
  std::vector<std::size_t> paragraph_starts;
  std::vector<ParagraphStyle> styles;  // per paragraph, when the file has a style atom for the text
  std::vector<std::pair<std::size_t, CharacterStyle>> runs;  // end (exclusive) in characters, style
  std::string_view style9;  // the StyleTextProp9Atom of the text's shape, if any
  std::vector<std::vector<std::string>> rows;  // a table's cells instead, the first row its header
};

// A paragraph that holds text: its stretches of text, as they are set.
struct Paragraph {
  std::vector<Span> spans;
  ParagraphStyle style;
  int first_number = 0;  // the number it starts from, when numbered automatically
};

// A cell of a table: the text of a shape in the table's group, where the shape sits.
struct Cell {
  std::int32_t top = 0, left = 0;
  std::string text;
};

// An open container and what it makes of the records inside it.
struct Frame {
  std::size_t end;
  bool outline, slide, left_out;
  bool group = false;
  bool table = false;
  std::vector<Cell> cells;  // of a table
};

// One character of PowerPoint text as UTF-8: "\v" (a line break inside a paragraph) as a space,
// other control characters left out, "\r" (between paragraphs) kept. `high` holds the first half
// of a surrogate pair until its second half comes.
void append_character(std::string& out, char32_t c, char16_t& high) {
  if (c >= 0xD800 && c <= 0xDBFF) {
    high = static_cast<char16_t>(c);
    return;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) c = high ? 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00) : 0xFFFD;
  high = 0;
  if (c == '\r') out += '\r';
  else if (c == '\v' || c == '\t') out += ' ';
  else if (c >= 0x20) append_utf8(out, c);
}

char32_t character_at(std::string_view body, bool wide, std::size_t index) {
  return wide ? le16(body, index * 2) : static_cast<unsigned char>(body[index]);
}

// PowerPoint text as UTF-8, paragraphs separated by "\r".
std::string text_of(std::string_view body, bool wide) {
  std::string out;
  char16_t high = 0;
  for (std::size_t i = 0; i < body.size() / (wide ? 2 : 1); ++i) append_character(out, character_at(body, wide, i), high);
  return out;
}

// Where each paragraph starts, in characters of the atom.
std::vector<std::size_t> paragraph_starts(std::string_view body, bool wide) {
  std::vector<std::size_t> out{0};
  const std::size_t count = body.size() / (wide ? 2 : 1);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (character_at(body, wide, i) == '\r') out.push_back(i + 1);
  }
  return out;
}

// A StyleTextPropAtom: first its paragraph runs, then its character runs, each covering a number of
// characters (the text's and one more, for the mark that ends the last paragraph). A paragraph run
// says whether its paragraphs carry a bullet (when it says so at all) and their indent level; a
// character run whether its characters are bold or italic. The fields of a run's exception follow
// in a fixed order, each present when its mask bit is set.
void read_styles(std::string_view atom, Text& text) {
  std::vector<std::pair<std::size_t, ParagraphStyle>> runs;  // end (exclusive) in characters, style
  std::size_t at = 0, covered = 0;
  while (covered < text.characters && at + 10 <= atom.size()) {
    const std::uint32_t count = le32(atom, at);
    ParagraphStyle style;
    style.level = std::min<int>(le16(atom, at + 4), 8);
    const std::uint32_t masks = le32(atom, at + 6);
    at += 10;
    if (masks & 0xF) {
      if (masks & 0x1) style.bullet = (le16(atom, at) & 0x1) != 0;
      at += 2;
    }
    // bulletChar, bulletFontRef, bulletSize, bulletColor (4), textAlignment, lineSpacing,
    // spaceBefore, spaceAfter, leftMargin, indent, defaultTabSize
    for (const auto& [bit, size] : {std::pair{0x80u, 2u}, {0x10u, 2u}, {0x40u, 2u}, {0x20u, 4u}, {0x800u, 2u}, {0x1000u, 2u},
                                   {0x2000u, 2u}, {0x4000u, 2u}, {0x100u, 2u}, {0x400u, 2u}, {0x8000u, 2u}}) {
      if (masks & bit) at += size;
    }
    if (masks & 0x100000) at += 2 + std::size_t{le16(atom, at)} * 4;  // tab stops
    if (masks & 0x10000) at += 2;                                      // fontAlign
    if (masks & 0xE0000) at += 2;                                      // wrap flags
    if (masks & 0x200000) at += 2;                                     // textDirection
    if (count == 0 || at > atom.size()) break;
    covered += count;
    runs.emplace_back(covered, style);
  }
  std::size_t run = 0;
  for (const std::size_t start : text.paragraph_starts) {
    while (run < runs.size() && runs[run].first <= start) ++run;
    text.styles.push_back(run < runs.size() ? runs[run].second : ParagraphStyle{});
  }
  if (covered < text.characters) return;
  // bold, italic, underline, shadow, fehint, kumi, emboss, pp9rt: the flags of fontStyle
  constexpr std::uint32_t kFontStyle = 0x3EB7;
  for (covered = 0; covered < text.characters && at + 8 <= atom.size();) {
    const std::uint32_t count = le32(atom, at), masks = le32(atom, at + 4);
    at += 8;
    const std::uint16_t flags = masks & kFontStyle ? le16(atom, at) : std::uint16_t{0};
    if (masks & kFontStyle) at += 2;
    // fontRef, oldEAFontRef, ansiFontRef, symbolFontRef, fontSize, color (4), position
    for (const auto& [bit, size] : {std::pair{0x10000u, 2u}, {0x200000u, 2u}, {0x400000u, 2u}, {0x800000u, 2u}, {0x20000u, 2u},
                                   {0x40000u, 4u}, {0x80000u, 2u}}) {
      if (masks & bit) at += size;
    }
    if (count == 0 || at > atom.size()) break;
    covered += count;
    text.runs.emplace_back(covered, CharacterStyle{(masks & flags & 0x1) != 0, (masks & flags & 0x2) != 0,
                                                   static_cast<std::uint8_t>((masks & flags) >> 10 & 0xF)});
  }
}

// Per entry of a StyleTextProp9Atom, the number its paragraphs start from when they are numbered
// automatically, else 0. An entry is a paragraph part (TextPFException9), a character part
// (TextCFException9) and a language part (TextSIException), each a mask and the fields it names.
std::vector<int> first_numbers(std::string_view atom) {
  std::vector<int> out;
  for (std::size_t at = 0; at + 12 <= atom.size();) {
    const std::uint32_t masks = le32(atom, at);
    at += 4;
    if (masks & 0x800000) at += 2;  // bulletBlipRef
    const bool numbered = (masks & 0x2000000) ? le16(atom, at) != 0 : (masks & 0x1000000) != 0;
    if (masks & 0x2000000) at += 2;  // fBulletHasAutoNumber
    const int start = (masks & 0x1000000) ? std::clamp<int>(static_cast<std::int16_t>(le16(atom, at + 2)), 1, 32767) : 1;
    if (masks & 0x1000000) at += 4;  // bulletAutoNumberScheme: scheme, startNum
    if (le32(atom, at) & 0x100000) at += 4;  // pp10runid
    at += 4;
    const std::uint32_t language = le32(atom, at);
    at += 4;
    // spellInfo, lang, altLang, bidi, pp10runid, smartTags
    for (const auto& [bit, size] : {std::pair{0x1u, 2u}, {0x2u, 2u}, {0x4u, 2u}, {0x40u, 2u}, {0x20u, 4u}}) {
      if (language & bit) at += size;
    }
    if (language & 0x200) at += 4 + std::size_t{le32(atom, at)} * 4;
    if (at > atom.size()) break;
    out.push_back(numbered ? start : 0);
  }
  return out;
}

// The paragraphs that hold text, each with its style.
std::vector<Paragraph> paragraphs(const Text& text) {
  std::vector<Paragraph> out;
  Paragraph paragraph;
  std::size_t index = 0, run = 0;
  char16_t high = 0;
  // The PowerPoint 9 entry of each character run, and so of the paragraph that starts in it.
  const std::vector<int> numbers = first_numbers(text.style9);
  std::vector<std::size_t> entries;
  for (std::size_t r = 0; r < text.runs.size(); ++r) {
    const bool next = r > 0 && text.runs[r].second.style9_mark != text.runs[r - 1].second.style9_mark;
    entries.push_back(r == 0 ? 0 : entries.back() + next);
  }
  bool starting = true;
  const auto end_paragraph = [&] {
    paragraph.style = index < text.styles.size() ? text.styles[index] : ParagraphStyle{};
    bool blank = true;
    for (const Span& span : paragraph.spans) blank &= span.text.find_first_not_of(' ') == std::string::npos;
    if (!blank) out.push_back(std::move(paragraph));
    paragraph = {};
    ++index;
    starting = true;
  };
  for (std::size_t i = 0; i < text.characters; ++i) {
    while (run < text.runs.size() && text.runs[run].first <= i) ++run;
    if (starting && run < entries.size() && entries[run] < numbers.size()) paragraph.first_number = numbers[entries[run]];
    starting = false;
    const char32_t c = character_at(text.atom, text.wide, i);
    if (c == '\r') {
      end_paragraph();
      continue;
    }
    const CharacterStyle style = run < text.runs.size() ? text.runs[run].second : CharacterStyle{};
    if (paragraph.spans.empty() || paragraph.spans.back().bold != style.bold || paragraph.spans.back().italic != style.italic) {
      paragraph.spans.push_back({{}, style.bold, style.italic});
    }
    append_character(paragraph.spans.back().text, c, high);
  }
  end_paragraph();
  return out;
}

std::string plain(const Paragraph& paragraph) {
  std::string out;
  for (const Span& span : paragraph.spans) out += span.text;
  return out;
}

// Whether a shape's properties (an OfficeArtFOPT, `count` entries of six bytes) hold the table flag.
bool marks_table(std::string_view atom, std::size_t count) {
  for (std::size_t i = 0; i < count && (i + 1) * 6 <= atom.size(); ++i) {
    if ((le16(atom, i * 6) & 0x3FFF) == kTableProperties) return true;
  }
  return false;
}

// The cells by their place: rows from the top, columns from the left.
std::vector<std::vector<std::string>> table_rows(const std::vector<Cell>& cells) {
  std::map<std::int32_t, std::size_t> rows_at, columns_at;
  for (const Cell& cell : cells) {
    rows_at.emplace(cell.top, 0);
    columns_at.emplace(cell.left, 0);
  }
  std::size_t index = 0;
  for (auto& [top, row] : rows_at) row = index++;
  index = 0;
  for (auto& [left, column] : columns_at) column = index++;
  std::vector<std::vector<std::string>> rows(rows_at.size(), std::vector<std::string>(columns_at.size()));
  for (const Cell& cell : cells) {
    std::string& at = rows[rows_at[cell.top]][columns_at[cell.left]];
    for (const char c : cell.text) at += c == '\r' ? ' ' : c;
  }
  return rows;
}

void write_paragraph(MarkdownWriter& out, const Paragraph& paragraph, bool bullets_by_default) {
  if (!paragraph.style.bullet.value_or(bullets_by_default)) out.paragraph(paragraph.spans);
  else if (paragraph.first_number > 0) out.numbered(paragraph.style.level, paragraph.spans, paragraph.first_number);
  else out.bullet(paragraph.style.level, paragraph.spans);
}

}  // namespace

Result<std::string, std::string> read_ppt(std::string_view bytes) {
  auto stream = compound_file_stream(bytes, u"PowerPoint Document");
  if (!stream) return Err{std::move(stream).error()};
  const std::string_view records = *stream;
  std::vector<std::vector<Text>> outline;  // per slide of the slide list
  std::vector<std::vector<Text>> drawn;    // per slide container, in the order of the file
  std::vector<Frame> open;
  // How many open containers are of each kind: counted, not searched for, however deep the nesting.
  std::size_t in_outline = 0, in_slide = 0, left_out = 0;
  std::uint32_t text_type = 4;
  // The open groups and the open tables among them, as indexes into `open`; where the last shape sits.
  std::vector<std::size_t> groups, tables;
  std::int32_t top = 0, left = 0;
  // The PowerPoint 9 styles of the shape being read, which come before its text.
  std::string_view style9;
  const auto close_frame = [&] {
    in_outline -= open.back().outline;
    in_slide -= open.back().slide;
    left_out -= open.back().left_out;
    if (open.back().table) {
      tables.pop_back();
      if (!open.back().cells.empty() && in_slide > 0 && left_out == 0 && !drawn.empty()) {
        drawn.back().emplace_back().rows = table_rows(open.back().cells);
      }
    }
    if (open.back().group) groups.pop_back();
    open.pop_back();
  };
  for (std::size_t at = 0; at + 8 <= records.size();) {
    while (!open.empty() && at >= open.back().end) close_frame();
    const std::size_t limit = open.empty() ? records.size() : open.back().end;
    const std::uint16_t version_instance = le16(records, at), type = le16(records, at + 2);
    const std::size_t body = at + 8, end = std::min(limit, body + le32(records, at + 4));
    if (end < body) break;
    if ((version_instance & 0xF) == 0xF) {
      Frame frame{end, type == kSlideListWithText && (version_instance >> 4) == 0, type == kSlide,
                  type == kMainMaster || type == kNotes || type == kHandout, false, false, {}};
      if (frame.slide && left_out == 0) drawn.emplace_back();
      if (type == kShape) style9 = {};
      if (type == kGroupShape) {
        frame.group = true;
        groups.push_back(open.size());
      }
      in_outline += frame.outline;
      in_slide += frame.slide;
      left_out += frame.left_out;
      open.push_back(std::move(frame));
      at = body;
      continue;
    }
    const std::string_view atom = records.substr(body, end - body);
    if (type == kSlidePersistAtom && in_outline > 0) outline.emplace_back();
    if (type == kTextHeaderAtom) text_type = le32(atom, 0);
    if ((type == kShapeProperties || type == kMoreShapeProperties) && !groups.empty() && !open[groups.back()].table &&
        marks_table(atom, version_instance >> 4)) {
      open[groups.back()].table = true;
      tables.push_back(groups.back());
    }
    // A shape's "___PPT9" tag holds its StyleTextProp9Atom as a record of its own.
    if (type == kBinaryTagData && le16(atom, 2) == kStyleTextProp9Atom && atom.size() >= 8) {
      style9 = atom.substr(8, le32(atom, 4));
    }
    if (type == kChildAnchor) {
      left = static_cast<std::int32_t>(le32(atom, 0));
      top = static_cast<std::int32_t>(le32(atom, 4));
    }
    // The text's own list (the slide list's entry or the slide's drawing), if it is kept.
    std::vector<Text>* texts = in_outline > 0 && !outline.empty() ? &outline.back()
                               : in_slide > 0 && !drawn.empty() ? &drawn.back()
                                                                : nullptr;
    if ((type == kTextCharsAtom || type == kTextBytesAtom) && left_out == 0 && !tables.empty()) {
      open[tables.back()].cells.push_back({top, left, text_of(atom, type == kTextCharsAtom)});
    } else if ((type == kTextCharsAtom || type == kTextBytesAtom) && left_out == 0 && texts != nullptr) {
      const bool wide = type == kTextCharsAtom;
      Text& text = texts->emplace_back();
      text.type = text_type;
      text.text = text_of(atom, wide);
      text.atom = atom;
      text.wide = wide;
      text.characters = atom.size() / (wide ? 2 : 1);
      text.paragraph_starts = paragraph_starts(atom, wide);
      if (in_outline == 0) text.style9 = style9;
    }
    // The style atom follows the text it sets.
    if (type == kStyleTextPropAtom && left_out == 0 && tables.empty() && texts != nullptr && !texts->empty() && texts->back().styles.empty()) {
      read_styles(atom, texts->back());
    }
    at = end;
  }
  while (!open.empty()) close_frame();
  MarkdownWriter out;
  for (std::size_t slide = 0; slide < std::max(outline.size(), drawn.size()); ++slide) {
    const std::vector<Text> none;
    const std::vector<Text>& listed = slide < outline.size() ? outline[slide] : none;
    const std::vector<Text>& boxes = slide < drawn.size() ? drawn[slide] : none;
    std::string title;
    for (const Text& text : listed) {
      if (!title.empty() || (text.type != kTitle && text.type != kCenterTitle)) continue;
      if (const auto lines = paragraphs(text); !lines.empty()) title = plain(lines[0]);
    }
    out.heading(2, title.empty() ? "幻灯片 " + std::to_string(slide + 1) : title);
    for (const Text& text : listed) {
      if (text.type == kTitle || text.type == kCenterTitle) continue;
      // Body placeholders are lists unless a paragraph says it has no bullet.
      const bool body = text.type == kBody || text.type == kCenterBody || text.type == kHalfBody || text.type == kQuarterBody;
      for (const Paragraph& paragraph : paragraphs(text)) write_paragraph(out, paragraph, body);
    }
    for (const Text& box : boxes) {
      if (!box.rows.empty()) {
        out.table(box.rows);
        continue;
      }
      // A placeholder may keep its text in the drawing too: it is written once.
      bool shown = false;
      for (const Text& text : listed) shown |= text.text == box.text;
      if (shown) continue;
      for (const Paragraph& paragraph : paragraphs(box)) write_paragraph(out, paragraph, false);
    }
  }
  if (outline.empty() && drawn.empty()) return Err{std::string("演示文稿中没有幻灯片")};
  return out.take();
}

}  // namespace scrivlane::imports
