// A code block on the fuzzer's text: its first line is the language (as an info string names it),
// the rest the code. Whatever the code, the block must come out as balanced spans whose text,
// unescaped, is the code itself (highlighted, or escaped plain text when it cannot be highlighted).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render/code_block_renderer.h"

namespace {

// The text a reader sees: tags dropped, the escaped characters undone; an empty answer for
// unbalanced spans.
std::string visible_text(std::string_view html, bool& balanced) {
  std::string text;
  long depth = 0;
  balanced = true;
  for (std::size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      const std::size_t close = html.find('>', i);
      if (close == std::string_view::npos) break;
      const std::string_view tag = html.substr(i, close + 1 - i);
      if (tag.starts_with("<span ")) ++depth;
      if (tag == "</span>" && --depth < 0) balanced = false;
      i = close + 1;
      continue;
    }
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&amp;", '&'}};
    bool decoded = false;
    for (const auto& [entity, c] : entities) {
      if (html.substr(i).starts_with(entity)) {
        text += c;
        i += entity.size();
        decoded = true;
        break;
      }
    }
    if (!decoded) text += html[i++];
  }
  balanced = balanced && depth == 0;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const scrivlane::render::CodeBlockRenderer renderer;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  if (split == std::string_view::npos) return 0;
  const std::string_view language = text.substr(0, split);
  const std::string_view code = text.substr(split + 1);
  const std::string html = renderer.highlight_block(language, code);
  const std::size_t open = html.find("<code>");
  const std::size_t close = html.rfind("</code>");
  if (open == std::string::npos || close == std::string::npos || close < open) {
    std::fprintf(stderr, "no code element in the block\n");
    std::abort();
  }
  bool balanced = false;
  const std::string shown = visible_text(std::string_view(html).substr(open + 6, close - open - 6), balanced);
  if (!balanced || shown != code) {
    std::fprintf(stderr, "the block does not show its code as written (spans balanced: %d)\n", balanced);
    std::abort();
  }
  return 0;
}
