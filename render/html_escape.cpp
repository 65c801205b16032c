/*
 * Escapes four HTML-special characters, appending each run of text between them in one piece.
 */
#include "render/html_escape.h"

namespace scrivlane::render {

void append_escaped(std::string& out, std::string_view text) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      default: continue;
    }
    // Copies the run before the character, then its entity; the final append copies the rest, or
    // all of the text when nothing was escaped.
    out.append(text.substr(copied, i - copied)).append(entity);
    copied = i + 1;
  }
  out.append(text.substr(copied));
}

}  // namespace scrivlane::render
