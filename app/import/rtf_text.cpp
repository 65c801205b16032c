#include "app/import/rtf_text.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "app/import/text_decode.h"
#include "base/utf8.h"

namespace scrivlane::imports {
namespace {

// The Windows code page of a font's \fcharsetN; 0 where the document's code page applies.
int charset_code_page(long charset) {
  switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    default: return 0;
  }
}

std::string icu_name(int code_page) {
  switch (code_page) {
    case 932: return "windows-31j";
    case 10000: return "macintosh";
    case 437: return "ibm-437";
    case 850: return "cp850";
    default: return "windows-" + std::to_string(code_page);
  }
}

bool double_byte_lead(int code_page, unsigned char byte) {
  switch (code_page) {
    case 932: return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950: return byte >= 0x81 && byte <= 0xFE;
    default: return false;
  }
}

// Fixed-pitch CJK fonts (MS Gothic, SimSun) are ordinary text fonts there; pandoc would make code of
// everything written in a font of the "modern" family.
bool east_asian(int code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ControlWord {
  std::string_view word;  // letters
  std::optional<long> parameter;
  std::size_t end = 0;  // past the delimiting space, if any
};

// The control word starting at `at` (just after its backslash).
ControlWord read_control_word(std::string_view in, std::size_t at) {
  ControlWord out;
  std::size_t pos = at;
  while (pos < in.size() && is_letter(in[pos])) ++pos;
  out.word = in.substr(at, pos - at);
  const std::size_t digits = pos < in.size() && in[pos] == '-' ? pos + 1 : pos;
  std::size_t end = digits;
  long value = 0;
  while (end < in.size() && in[end] >= '0' && in[end] <= '9' && end - digits < 10) value = value * 10 + (in[end++] - '0');
  if (end > digits) {
    out.parameter = in[pos] == '-' ? -value : value;
    pos = end;
  }
  if (pos < in.size() && in[pos] == ' ') ++pos;
  out.end = pos;
  return out;
}

struct Group {
  long uc = 1;
  long font = -1;  // -1: the default font
  bool font_table = false;
};

class Rewriter {
 public:
  explicit Rewriter(std::string_view in) : in_(in), raw_utf8_(is_valid_utf8(in)) {}

  std::string run() {
    while (pos_ < in_.size()) step();
    flush();
    return std::move(out_);
  }

 private:
  void step() {
    const char c = in_[pos_];
    if (c == '{' || c == '}') {
      flush();
      if (c == '{') {
        groups_.push_back(groups_.back());
      } else if (groups_.size() > 1) {
        groups_.pop_back();
      }
      out_ += c;
      ++pos_;
    } else if (c == '\\') {
      control();
    } else if (c == '\r' || c == '\n') {
      // Line breaks mean nothing in RTF; one inside a run of escapes is dropped so that the run stays whole.
      if (pending_.empty()) out_ += c;
      ++pos_;
    } else if (awaiting_trail_ || (static_cast<unsigned char>(c) >= 0x80 && !raw_utf8_)) {
      add_byte(static_cast<unsigned char>(c));
      ++pos_;
    } else {
      flush();
      out_ += c;
      ++pos_;
    }
  }

  void control() {
    if (pos_ + 1 >= in_.size()) {
      flush();
      out_ += in_.substr(pos_);
      pos_ = in_.size();
      return;
    }
    const char next = in_[pos_ + 1];
    if (next == '\'') {
      const int high = pos_ + 2 < in_.size() ? hex_value(in_[pos_ + 2]) : -1;
      const int low = pos_ + 3 < in_.size() ? hex_value(in_[pos_ + 3]) : -1;
      if (high >= 0 && low >= 0) {
        add_byte(static_cast<unsigned char>(high * 16 + low));
        pos_ += 4;
        return;
      }
    }
    // An escaped \ { } can be the second byte of a double-byte character (Shift_JIS 0x5C).
    if (awaiting_trail_ && (next == '\\' || next == '{' || next == '}')) {
      add_byte(static_cast<unsigned char>(next));
      pos_ += 2;
      return;
    }
    flush();
    // "{\*\footnote" (as pandoc and others write notes) marks a destination that a reader may skip,
    // and pandoc does, losing the note and its mark: without the star it reads the note.
    if (next == '*' && starts_footnote(pos_ + 2)) {
      pos_ += 2;
      return;
    }
    if (!is_letter(next)) {
      out_ += in_.substr(pos_, 2);
      pos_ += 2;
      return;
    }
    const ControlWord cw = read_control_word(in_, pos_ + 1);
    const std::string_view text = in_.substr(pos_, cw.end - pos_);
    pos_ = cw.end;
    Group& group = groups_.back();
    const long value = cw.parameter.value_or(0);
    if (cw.word == "u" && cw.parameter) {
      unicode(static_cast<char32_t>(value < 0 ? value + 65536 : value) & 0xFFFF);
      skip_fallback(group.uc);
      return;
    }
    if (cw.word == "bin") {
      // Binary data (pictures) is no text; pandoc could not read it as UTF-8 either.
      pos_ = std::min(in_.size(), pos_ + static_cast<std::size_t>(std::max(0L, value)));
      return;
    }
    // The note's own mark, then a no-break space before its text: the space would open the note.
    if (cw.word == "chftn" && in_.substr(pos_).starts_with("\\~")) pos_ += 2;
    if (cw.word == "uc") group.uc = std::max(0L, value);
    if (cw.word == "ansicpg" && value > 0) ansi_code_page_ = static_cast<int>(value);
    if (cw.word == "mac") ansi_code_page_ = 10000;
    if (cw.word == "pc") ansi_code_page_ = 437;
    if (cw.word == "pca") ansi_code_page_ = 850;
    if (cw.word == "deff") default_font_ = value;
    if (cw.word == "fonttbl") group.font_table = true;
    if (cw.word == "plain") group.font = -1;
    if (cw.word == "f") (group.font_table ? defining_font_ : group.font) = value;
    if (group.font_table && cw.word == "f") modern_at_.reset();
    if (group.font_table && cw.word == "fmodern") modern_at_ = out_.size();
    if (group.font_table && cw.word == "fcharset") {
      font_code_pages_.try_emplace(defining_font_, charset_code_page(value));
      if (modern_at_ && east_asian(charset_code_page(value))) {
        out_.replace(*modern_at_, std::string_view("\\fmodern").size(), "\\fnil");
        modern_at_.reset();
      }
    }
    if (group.font_table && cw.word == "cpg") font_code_pages_[defining_font_] = static_cast<int>(value);
    out_ += text;
  }

  bool starts_footnote(std::size_t at) const {
    while (at < in_.size() && (in_[at] == ' ' || in_[at] == '\r' || in_[at] == '\n')) ++at;
    return at + 1 < in_.size() && in_[at] == '\\' && read_control_word(in_, at + 1).word == "footnote";
  }

  // Skips the fallback that follows \uN: `count` characters, each an escape, a control word or one byte.
  void skip_fallback(long count) {
    while (count > 0 && pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{' || c == '}') return;
      if (c == '\r' || c == '\n') {
        ++pos_;
        continue;
      }
      if (c == '\\' && pos_ + 1 < in_.size()) {
        const char next = in_[pos_ + 1];
        pos_ = next == '\'' ? std::min(in_.size(), pos_ + 4) : is_letter(next) ? read_control_word(in_, pos_ + 1).end : pos_ + 2;
      } else {
        ++pos_;
      }
      --count;
    }
  }

  int code_page() const {
    const long font = groups_.back().font >= 0 ? groups_.back().font : default_font_;
    const auto found = font_code_pages_.find(font);
    return found != font_code_pages_.end() && found->second != 0 ? found->second : ansi_code_page_;
  }

  void add_byte(unsigned char byte) {
    const int page = code_page();
    if (!pending_.empty() && page != pending_code_page_ && !awaiting_trail_) flush();
    if (pending_.empty()) pending_code_page_ = page;
    pending_ += static_cast<char>(byte);
    awaiting_trail_ = !awaiting_trail_ && double_byte_lead(pending_code_page_, byte);
  }

  void flush() {
    awaiting_trail_ = false;
    if (pending_.empty()) return;
    for (const char32_t c : decode_utf8(decode_with_icu(pending_, icu_name(pending_code_page_).c_str()).text)) text(c);
    pending_.clear();
  }

  void unicode(char32_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_surrogate_ = unit;
      return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      text(high_surrogate_ ? 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00) : 0xFFFD);
      high_surrogate_ = 0;
      return;
    }
    high_surrogate_ = 0;
    text(unit);
  }

  // One character of text, written so that RTF reads it back as that character.
  void text(char32_t c) {
    if (c == '\\' || c == '{' || c == '}') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out_ += "\\'";
      out_ += kHex[c >> 4];
      out_ += kHex[c & 15];
    } else if (c != 0) {
      append_utf8(out_, c);
    }
  }

  std::string_view in_;
  bool raw_utf8_;
  std::size_t pos_ = 0;
  std::string out_;
  std::vector<Group> groups_{Group{}};
  int ansi_code_page_ = 1252;
  long default_font_ = -1;
  long defining_font_ = -1;
  std::map<long, int> font_code_pages_;
  std::optional<std::size_t> modern_at_;  // where the font being defined wrote \fmodern
  std::string pending_;
  int pending_code_page_ = 1252;
  bool awaiting_trail_ = false;
  char32_t high_surrogate_ = 0;
};

// A paragraph that types its list marker after a hanging indent.
struct TypedItem {
  std::size_t marker = 0;   // where its text starts, with the marker
  std::size_t text = 0;     // past the marker and its tab
  bool numbered = false;
  long indent = 0;          // \li
};

bool odd_backslashes_before(std::string_view in, std::size_t at) {
  std::size_t count = 0;
  while (at > count && in[at - 1 - count] == '\\') ++count;
  return count % 2 == 1;
}

// The typed list item whose paragraph formatting starts at `at` (past "\pard"), if it is one:
// \liN with a negative \fi, then a bullet ("\bullet", "\endash", "•", "–", "◦", "▪") or a number
// ("1.", "2)"), tab stops, and a \tab.
std::optional<TypedItem> typed_item(std::string_view in, std::size_t at) {
  static constexpr std::string_view kBulletWords[] = {"bullet", "endash", "emdash"};
  static constexpr std::string_view kBulletGlyphs[] = {"•", "–", "◦", "▪", "·"};
  TypedItem item;
  long first_indent = 0;
  std::size_t pos = at;
  while (pos + 1 < in.size() && in[pos] == '\\' && is_letter(in[pos + 1])) {
    const ControlWord cw = read_control_word(in, pos + 1);
    // A marker ends the formatting; so does the next paragraph, which is looked at on its own.
    if (cw.word == "pard" || std::find(std::begin(kBulletWords), std::end(kBulletWords), cw.word) != std::end(kBulletWords)) break;
    if (cw.word == "li") item.indent = cw.parameter.value_or(0);
    if (cw.word == "fi") first_indent = cw.parameter.value_or(0);
    pos = cw.end;
    while (pos < in.size() && (in[pos] == '\r' || in[pos] == '\n')) ++pos;
  }
  if (item.indent <= 0 || first_indent >= 0) return std::nullopt;
  item.marker = pos;
  const std::string_view rest = in.substr(pos);
  const auto glyph = std::find_if(std::begin(kBulletGlyphs), std::end(kBulletGlyphs), [&](std::string_view g) { return rest.starts_with(g); });
  if (rest.starts_with("\\") && rest.size() > 1 && is_letter(rest[1])) {
    const ControlWord cw = read_control_word(in, pos + 1);
    if (std::find(std::begin(kBulletWords), std::end(kBulletWords), cw.word) == std::end(kBulletWords)) return std::nullopt;
    pos = cw.end;
  } else if (glyph != std::end(kBulletGlyphs)) {
    pos += glyph->size();
  } else {
    std::size_t digits = pos;
    while (digits < in.size() && digits - pos < 4 && in[digits] >= '0' && in[digits] <= '9') ++digits;
    if (digits == pos || digits >= in.size() || (in[digits] != '.' && in[digits] != ')')) return std::nullopt;
    item.numbered = true;
    pos = digits + 1;
  }
  while (pos < in.size() && in[pos] == ' ') ++pos;
  while (pos + 1 < in.size() && in[pos] == '\\' && is_letter(in[pos + 1])) {
    const ControlWord cw = read_control_word(in, pos + 1);
    pos = cw.end;
    if (cw.word == "tab") {
      item.text = pos;
      return item;
    }
    if (cw.word != "tx") return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string rtf_with_typed_lists(std::string_view rtf) {
  std::vector<TypedItem> items;
  for (std::size_t at = rtf.find("\\pard"); at != std::string_view::npos; at = rtf.find("\\pard", at + 1)) {
    if (odd_backslashes_before(rtf, at)) continue;
    const ControlWord cw = read_control_word(rtf, at + 1);
    if (cw.word != "pard") continue;
    if (auto item = typed_item(rtf, cw.end)) items.push_back(*item);
  }
  // Levels by indent: the smallest is the first level.
  std::map<long, std::size_t> levels;
  for (const TypedItem& item : items) levels.emplace(item.indent, 0);
  std::size_t next_level = 0;
  for (auto& [indent, level] : levels) level = std::min<std::size_t>(next_level++, 8);
  std::string out;
  out.reserve(rtf.size() + items.size() * 9);
  std::size_t copied = 0;
  for (const TypedItem& item : items) {
    const std::size_t level = levels[item.indent];
    out.append(rtf.substr(copied, item.marker - copied));
    append_utf8(out, 0xE000);
    append_utf8(out, static_cast<char32_t>(0xE010 + level));
    append_utf8(out, item.numbered ? 0xE020 : 0xE021);
    copied = item.text;
  }
  out.append(rtf.substr(copied));
  return out;
}

std::string rtf_with_utf8_text(std::string_view rtf) {
  return Rewriter(rtf).run();
}

}  // namespace scrivlane::imports
