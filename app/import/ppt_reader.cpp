// Legacy PowerPoint (ppt, pps, pot): the "PowerPoint Document" stream's records. A slide's title and
// body placeholders keep their text in the document's slide list; text boxes, shapes and table cells
// keep it in the slide's own drawing. Per slide: its title as a heading (else "幻灯片 n"), body text
// as bullets, then the text of its boxes as paragraphs. Masters, notes and handouts are left out.
#include <cstdint>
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
  kTextBytesAtom = 0x0FA8,
  kSlideListWithText = 0x0FF0,
};
// Text types of TextHeaderAtom.
constexpr std::uint32_t kTitle = 0, kBody = 1, kCenterBody = 5, kCenterTitle = 6, kHalfBody = 7, kQuarterBody = 8;

struct Text {
  std::uint32_t type = 4;
  std::string text;  // paragraphs separated by '\r'
};

// An open container and what it makes of the records inside it.
struct Frame {
  std::size_t end;
  bool outline, slide, left_out;
};

// PowerPoint text as UTF-8: "\v" (a line break inside a paragraph) as a space, other control
// characters left out, paragraphs still separated by "\r".
std::string text_of(std::string_view body, bool wide) {
  std::string out;
  char16_t high = 0;
  for (std::size_t at = 0; at + (wide ? 2 : 1) <= body.size(); at += wide ? 2 : 1) {
    char32_t c = wide ? le16(body, at) : static_cast<unsigned char>(body[at]);
    if (c >= 0xD800 && c <= 0xDBFF) {
      high = static_cast<char16_t>(c);
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) c = high ? 0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00) : 0xFFFD;
    high = 0;
    if (c == '\r') out += '\r';
    else if (c == '\v' || c == '\t') out += ' ';
    else if (c >= 0x20) append_utf8(out, c);
  }
  return out;
}

std::vector<std::string> paragraphs(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\r', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(' ') != std::string::npos) out.push_back(line);
    start = end + 1;
  }
  return out;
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
  for (std::size_t at = 0; at + 8 <= records.size();) {
    while (!open.empty() && at >= open.back().end) {
      in_outline -= open.back().outline;
      in_slide -= open.back().slide;
      left_out -= open.back().left_out;
      open.pop_back();
    }
    const std::size_t limit = open.empty() ? records.size() : open.back().end;
    const std::uint16_t version_instance = le16(records, at), type = le16(records, at + 2);
    const std::size_t body = at + 8, end = std::min(limit, body + le32(records, at + 4));
    if (end < body) break;
    if ((version_instance & 0xF) == 0xF) {
      const Frame frame{end, type == kSlideListWithText && (version_instance >> 4) == 0, type == kSlide,
                        type == kMainMaster || type == kNotes || type == kHandout};
      if (frame.slide && left_out == 0) drawn.emplace_back();
      in_outline += frame.outline;
      in_slide += frame.slide;
      left_out += frame.left_out;
      open.push_back(frame);
      at = body;
      continue;
    }
    const std::string_view atom = records.substr(body, end - body);
    if (type == kSlidePersistAtom && in_outline > 0) outline.emplace_back();
    if (type == kTextHeaderAtom) text_type = le32(atom, 0);
    if ((type == kTextCharsAtom || type == kTextBytesAtom) && left_out == 0) {
      Text text{text_type, text_of(atom, type == kTextCharsAtom)};
      if (in_outline > 0 && !outline.empty()) outline.back().push_back(std::move(text));
      else if (in_slide > 0 && !drawn.empty()) drawn.back().push_back(std::move(text));
    }
    at = end;
  }
  MarkdownWriter out;
  for (std::size_t slide = 0; slide < std::max(outline.size(), drawn.size()); ++slide) {
    const std::vector<Text> none;
    const std::vector<Text>& listed = slide < outline.size() ? outline[slide] : none;
    const std::vector<Text>& boxes = slide < drawn.size() ? drawn[slide] : none;
    std::string title;
    for (const Text& text : listed) {
      if (!title.empty() || (text.type != kTitle && text.type != kCenterTitle)) continue;
      if (const auto lines = paragraphs(text.text); !lines.empty()) title = lines[0];
    }
    out.heading(2, title.empty() ? "幻灯片 " + std::to_string(slide + 1) : title);
    for (const Text& text : listed) {
      if (text.type == kTitle || text.type == kCenterTitle) continue;
      const bool body = text.type == kBody || text.type == kCenterBody || text.type == kHalfBody || text.type == kQuarterBody;
      for (const std::string& line : paragraphs(text.text)) body ? out.bullet(0, line) : out.paragraph(line);
    }
    for (const Text& box : boxes) {
      // A placeholder may keep its text in the drawing too: it is written once.
      bool shown = false;
      for (const Text& text : listed) shown |= text.text == box.text;
      if (shown) continue;
      for (const std::string& line : paragraphs(box.text)) out.paragraph(line);
    }
  }
  if (outline.empty() && drawn.empty()) return Err{std::string("演示文稿中没有幻灯片")};
  return out.take();
}

}  // namespace scrivlane::imports
