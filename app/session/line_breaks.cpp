#include "app/session/line_breaks.h"

#include <cstddef>
#include <cstring>

#include "base/byte_masks.h"

namespace scrivlane::session {

LineBreak dominant_line_break(std::string_view text) {
  // Every '\n' and '\r' counted, less the pairs of the two: a whole file is read at once, and most
  // hold few '\r' or none.
  std::size_t crlf = 0;
  std::size_t returns = 0;
  for (std::size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1)) {
    ++returns;
    crlf += i + 1 < text.size() && text[i + 1] == '\n';
  }
  const std::size_t lf = byte_masks::count_equal(text, '\n') - crlf;
  const std::size_t cr = returns - crlf;
  if (lf >= crlf && lf >= cr) return LineBreak::Lf;
  return crlf >= cr ? LineBreak::CrLf : LineBreak::Cr;
}

void make_lf(std::string& text) {
  std::size_t to = text.find('\r');
  if (to == std::string::npos) return;
  // Each stretch between '\r's moves down over the bytes dropped before it: no second buffer.
  for (std::size_t from = to; from < text.size();) {
    text[to++] = '\n';
    from += from + 1 < text.size() && text[from + 1] == '\n' ? 2 : 1;
    std::size_t next = text.find('\r', from);
    if (next == std::string::npos) next = text.size();
    std::memmove(text.data() + to, text.data() + from, next - from);
    to += next - from;
    from = next;
  }
  text.resize(to);
}

std::string to_lf(std::string_view text) {
  std::string out(text);
  make_lf(out);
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
