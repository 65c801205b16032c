/*
 * Generates repeatable Markdown of at least the requested size from numbered sections. Each
 * section has a heading, four paragraphs of six sentences with emphasis, a code span and a bare
 * URL, and then one block from a rotation of quote, code fence, table and list. The same size
 * always yields the same text.
 */
#include "bench/sample_markdown.h"

#include <array>
#include <string_view>

namespace scrivlane::bench {

std::string sample_markdown(std::size_t bytes) {
  // Two of the words are multi-byte in UTF-8, so byte offsets and UTF-16 offsets differ in the
  // output.
  static constexpr std::array<std::string_view, 6> kWords = {"rope", "block", "preview", "écrire", "笔记", "edit"};
  std::string text;
  text.reserve(bytes + 1024);
  // The size is checked only between sections, so the text can exceed `bytes` by up to one
  // section.
  for (std::size_t section = 1; text.size() < bytes; ++section) {
    text += "## Section " + std::to_string(section) + "\n\n";
    for (int paragraph = 0; paragraph < 4; ++paragraph) {
      for (int sentence = 0; sentence < 6; ++sentence) {
        text += "The ";
        text += kWords[(section + static_cast<std::size_t>(sentence)) % kWords.size()];
        text += " keeps *its* place while **the writer** types `code` and links to https://example.com. ";
      }
      text += "\n\n";
    }
    // Sections 1, 2, 3 and 4 get a quote, a code fence, a table and a list, and the pattern then
    // repeats.
    switch (section % 4) {
      case 0: text += "- first item\n- second item\n  - nested item\n- third item\n\n"; break;
      case 1: text += "> A quoted thought\n> that spans two lines.\n\n"; break;
      case 2: text += "```cpp\nint main() {\n  return 0;\n}\n```\n\n"; break;
      default: text += "| key | value |\n|-----|-------|\n| a   | 1     |\n| b   | 2     |\n\n"; break;
    }
  }
  return text;
}

}  // namespace scrivlane::bench
