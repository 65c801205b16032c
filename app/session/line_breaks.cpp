#include "app/session/line_breaks.h"

#include <cstddef>

namespace scrivlane::session {

LineBreak dominant_line_break(std::string_view text) {
  std::size_t lf = 0;
  std::size_t crlf = 0;
  std::size_t cr = 0;
  for (std::size_t i = text.find_first_of("\r\n"); i != std::string_view::npos; i = text.find_first_of("\r\n", i + 1)) {
    if (text[i] == '\n') {
      ++lf;
    } else if (i + 1 < text.size() && text[i + 1] == '\n') {
      ++crlf;
      ++i;
    } else {
      ++cr;
    }
  }
  if (lf >= crlf && lf >= cr) return LineBreak::Lf;
  return crlf >= cr ? LineBreak::CrLf : LineBreak::Cr;
}

std::string to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', from)) {
    out.append(text.substr(from, i - from));
    out += '\n';
    from = i + 1;
    if (from < text.size() && text[from] == '\n') ++from;
  }
  out.append(text.substr(from));
  return out;
}

std::string from_lf(std::string_view text, LineBreak style) {
  if (style == LineBreak::Lf) return std::string(text);
  const std::string_view line_break = style == LineBreak::CrLf ? "\r\n" : "\r";
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t from = 0;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', from)) {
    out.append(text.substr(from, i - from));
    out += line_break;
    from = i + 1;
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace scrivlane::session
