#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivlane::md {

// How the end of a block might run on into the text after it.
enum class TailRisk : std::uint8_t {
  None = 0,
  UnclosedFence = 1,
  IndentedCode = 2,
  List = 3,
  HtmlBlock = 4,
  BlockQuote = 5,
};

// A code block as the parser read it. The highlighter works from this, never from the HTML.
struct CodeBlock {
  std::string info;     // the fence's info string, entities and backslash escapes resolved; "" for indented code
  std::string literal;  // the code itself

  // The info string's first word: the language, as the HTML's "language-" class names it.
  std::string_view language() const;

  friend bool operator==(const CodeBlock&, const CodeBlock&) = default;
};

// One top-level Markdown block: its HTML (code not yet highlighted), a stable id, its byte range
// in the document and the 1-based line on which it starts. A code block also carries its code.
struct Block {
  std::string html;
  std::uint64_t id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t line = 0;
  std::optional<CodeBlock> code;
  TailRisk risk = TailRisk::None;

  friend bool operator==(const Block&, const Block&) = default;
};

}  // namespace scrivlane::md
