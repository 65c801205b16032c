/*
 * Checks parse_blocks: one block per top-level node, with its byte range, its HTML under the
 * document's render options, and a tail risk telling whether text appended after it could change
 * it. It also checks footnote numbering across blocks, which blocks carry code for highlighting
 * and how that code matches the HTML, and that parses running on several threads at once render
 * every extension.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "md/parse.h"

namespace scrivlane::md {
namespace {

// A failed parse records a test failure and returns no blocks, so callers' size checks fail rather
// than crash.
std::vector<ParsedBlock> parse(std::string_view text) {
  auto parsed = parse_blocks(text, false);
  EXPECT_TRUE(parsed.has_value());
  return parsed.value_or(std::vector<ParsedBlock>{});
}

TEST(ParseBlocks, BlankTextHasNoBlocks) {
  // Each of these texts yields no blocks.
  for (std::string_view text : {"", "  \n\t\n", "\xE3\x80\x80\n"}) EXPECT_TRUE(parse(text).empty()) << text;
}

TEST(ParseBlocks, OffsetsCoverEachTopLevelNode) {
  // A block's end stops before its trailing newline: "# A" spans 0..3 and the paragraph 5..9.
  const auto blocks = parse("# A\n\npara\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].start, 0u);
  EXPECT_EQ(blocks[0].end, 3u);
  EXPECT_EQ(blocks[0].html, "<h1>A</h1>\n");
  EXPECT_EQ(blocks[1].start, 5u);
  EXPECT_EQ(blocks[1].end, 9u);
}

TEST(ParseBlocks, IndentedCodeStartsAtItsLineNotAtTheCode) {
  // The block starts at byte 6, where its line begins, not at byte 10, where the code text begins.
  const auto blocks = parse("para\n\n    code\n");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1].start, 6u);
  EXPECT_EQ(blocks[1].risk, TailRisk::IndentedCode);
}

TEST(ParseBlocks, TailRiskOfEachKind) {
  struct Case {
    std::string_view text;
    TailRisk risk;
  };
  // A fence counts as closed only by one at least as long, so "````" closed by "```" stays
  // unclosed. Indented code, lists and quotes always carry a risk. Blocks opened by a comment,
  // script, processing instruction, declaration or CDATA carry HtmlBlock risk, even the doctype
  // line. A div or custom tag carries none.
  const Case cases[] = {
      {"para\n", TailRisk::None},
      {"```js\nx\n```\n", TailRisk::None},
      {"~~~~\nx\n~~~~~  \n", TailRisk::None},
      {"```js\nx\n", TailRisk::UnclosedFence},
      {"```\n", TailRisk::UnclosedFence},
      {"````\nx\n```\n", TailRisk::UnclosedFence},
      {"    code\n", TailRisk::IndentedCode},
      {"- a\n- b\n", TailRisk::List},
      {"1. a\n", TailRisk::List},
      {"> q\n", TailRisk::BlockQuote},
      {"<div>\nx\n</div>\n", TailRisk::None},
      {"<!-- c\n", TailRisk::HtmlBlock},
      {"<script>\nx\n", TailRisk::HtmlBlock},
      {"<?php x\n", TailRisk::HtmlBlock},
      {"<!DOCTYPE html>\n", TailRisk::HtmlBlock},
      {"<![CDATA[ x\n", TailRisk::HtmlBlock},
      {"<custom-tag>\n", TailRisk::None},
  };
  for (const Case& c : cases) {
    const auto blocks = parse(c.text);
    ASSERT_EQ(blocks.size(), 1u) << c.text;
    EXPECT_EQ(blocks[0].risk, c.risk) << c.text;
  }
}

TEST(ParseBlocks, RendersWithTheDocumentOptions) {
  struct Case {
    std::string_view text;
    std::string_view html;
  };
  // The options shown are: soft breaks render as <br />, raw HTML is omitted, strikethrough and
  // www autolinks are on, and fences get a language class. A javascript: link gets an empty href,
  // heading attributes stay text, and quotes and dashes are not made typographic.
  const Case cases[] = {
      {"a\nb", "<p>a<br />\nb</p>\n"},
      {"<div>x</div>", "<!-- raw HTML omitted -->\n"},
      {"a <b>x</b>", "<p>a <!-- raw HTML omitted -->x<!-- raw HTML omitted --></p>\n"},
      {"~~gone~~", "<p><del>gone</del></p>\n"},
      {"www.example.com", "<p><a href=\"http://www.example.com\">www.example.com</a></p>\n"},
      {"```css\na{}\n```", "<pre><code class=\"language-css\">a{}\n</code></pre>\n"},
      {"```\nx\n```", "<pre><code>x\n</code></pre>\n"},
      {"[x](javascript:alert(1))", "<p><a href=\"\">x</a></p>\n"},
      {"# T {#id}", "<h1>T {#id}</h1>\n"},
      {"\"quotes\" -- dashes", "<p>&quot;quotes&quot; -- dashes</p>\n"},
  };
  for (const Case& c : cases) {
    const auto blocks = parse(c.text);
    ASSERT_EQ(blocks.size(), 1u) << c.text;
    EXPECT_EQ(blocks[0].html, c.html) << c.text;
  }
}

TEST(ParseBlocks, RendersGithubExtensions) {
  const auto table = parse("| a | b |\n|---|---|\n| 1 | 2 |\n");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_NE(table[0].html.find("<table>"), std::string::npos);
  // Three 10-byte rows make 30 bytes; the end is 29 because the final newline is excluded.
  EXPECT_EQ(table[0].end, 29u);

  const auto tasks = parse("- [x] done\n- [ ] open\n");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_NE(tasks[0].html.find("checked"), std::string::npos);
  // The box is the first bracket pair only: what follows it is the task's text.
  const auto open = parse("- [ ] [x] 订酒店\n");
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].html.find("checked"), std::string::npos) << open[0].html;
  EXPECT_NE(open[0].html.find("[x] 订酒店"), std::string::npos) << open[0].html;

  const auto notes = parse("See[^1].\n\n[^1]: The note.\n");
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].html.find("footnote-ref"), std::string::npos);
  EXPECT_NE(notes[1].html.find("The note."), std::string::npos);
}

// Parses run on several threads at once (the whole note beside stretches of it, other notes): each
// must read strikethrough and autolinks, whatever the others are doing.
TEST(ParseBlocks, ParsesOnSeveralThreadsEachReadEveryExtension) {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "~~old~~ new www.example.com\n\n";
  std::vector<std::thread> threads;
  std::atomic<int> missed = 0;
  for (int t = 0; t < 4; ++t) {
    // Four threads each parse 400 identical paragraphs 25 times; any block whose HTML differs is
    // counted in the shared atomic.
    threads.emplace_back([&] {
      for (int round = 0; round < 25; ++round) {
        for (const ParsedBlock& block : parse(text)) {
          if (block.html != "<p><del>old</del> new <a href=\"http://www.example.com\">www.example.com</a></p>\n") ++missed;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missed, 0);
}

// Each footnote definition is a block of its own; its list starts at the number the parser gave its
// references (the order of first reference), so mark and note agree.
TEST(ParseBlocks, NumbersFootnotesAcrossTheDocument) {
  // Reference numbers follow first use: z is 1, a is 2, b is 3. The unused note is not among the
  // footnote blocks.
  const auto blocks = parse("Last[^z], first[^a] and again[^z].\n\n[^a]: A.\n\n[^unused]: U.\n\n[^z]: Z.\n\nEnd[^b].\n\n[^b]: B.\n");
  std::vector<std::string> notes;
  for (const auto& b : blocks) {
    if (b.footnote) notes.push_back(b.html);
  }
  ASSERT_EQ(notes.size(), 3u);
  // The footnote blocks come in number order (Z, A, B), and every list after the first carries its
  // start number.
  const std::string_view marks[] = {"Z.", "A.", "B."};
  for (std::size_t i = 0; i < notes.size(); ++i) {
    SCOPED_TRACE(notes[i]);
    EXPECT_NE(notes[i].find(marks[i]), std::string::npos);
    const std::string list = i == 0 ? "<ol>\n" : "<ol start=\"" + std::to_string(i + 1) + "\">\n";
    EXPECT_NE(notes[i].find(list), std::string::npos);
  }
  EXPECT_NE(blocks[0].html.find("data-footnote-ref>1</a>"), std::string::npos) << blocks[0].html;
  EXPECT_NE(blocks[0].html.find("data-footnote-ref>2</a>"), std::string::npos) << blocks[0].html;
  // blocks[1] is the "End" paragraph, so the footnote blocks come after the body's blocks.
  EXPECT_NE(blocks[1].html.find("data-footnote-ref>3</a>"), std::string::npos) << blocks[1].html;
}

// Only a top-level code block hands code to the highlighter; every other block's HTML goes to the
// page as the parser wrote it, code inside it included.
TEST(ParseBlocks, OnlyACodeBlockCarriesCode) {
  struct Case {
    std::string_view name;
    std::string_view text;
    bool code;
  };
  // Only top-level fenced code (closed or not) and indented code carry code. Code nested in a list
  // or quote, and raw HTML, do not.
  const Case cases[] = {
      {"paragraph", "a &lt; b\n", false},
      {"heading", "# Title\n", false},
      {"code in a list", "- item\n\n  ```c\n  int x;\n  ```\n", false},
      {"code in a quote", "> ```\n> x\n> ```\n", false},
      {"raw HTML that looks like code", "<pre><code>x\n</code></pre>\n", false},
      {"fenced code", "```c\nint x;\n```\n", true},
      {"unclosed fence", "```c\nint x;\n", true},
      {"indented code", "    int x;\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = parse(c.text);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].code.has_value(), c.code);
  }
}

// What a code block carries is what its HTML shows: the info string's first word in the class and
// the literal in the body, both escaped (& < > " only). Highlighting the carried code therefore gives
// what highlighting the HTML's code would.
TEST(ParseBlocks, ACodeBlockCarriesTheLanguageAndLiteralItsHtmlShows) {
  // Mirrors the HTML escaping of & < > " only; single quotes and slashes pass through unchanged.
  const auto escaped = [](std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c == '&') out += "&amp;";
      else if (c == '<') out += "&lt;";
      else if (c == '>') out += "&gt;";
      else if (c == '"') out += "&quot;";
      else out += c;
    }
    return out;
  };
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view info;
    std::string_view language;
  };
  // The language is the info string up to its first space or tab; a vertical tab does not split
  // it. Backslash escapes and entities are resolved in the info, carriage returns are dropped, and
  // indented code has no info.
  const Case cases[] = {
      {"plain", "```js\nlet a = 1;\n```\n", "js", "js"},
      {"more words", "```  js  title=\"x\"\nx\n```\n", "js  title=\"x\"", "js"},
      {"tab after the word", "```c\tx\nint a;\n```\n", "c\tx", "c"},
      {"vertical tab inside the word", "```c\vx\n1\n```\n", "c\vx", "c\vx"},
      {"escapes and entities resolved", "```c\\+\\+&amp;&#x41;\nx\n```\n", "c++&A", "c++&A"},
      {"characters that need escaping", "```a&<b>\"'/\nx < y & \"z\" 'w' /\n```\n", "a&<b>\"'/", "a&<b>\"'/"},
      {"tildes", "~~~ ruby\nputs 1\n~~~\n", "ruby", "ruby"},
      {"empty code", "```c\n```\n", "c", "c"},
      {"no info", "```\n&amp; &lt;\n```\n", "", ""},
      {"indented", "    a &amp; <b>\n\tc\n", "", ""},
      {"longer fence inside", "````md\n```js\nx\n```\n````\n", "md", "md"},
      {"carriage returns", "```py\r\nx = 1\r\n```\r\n", "py", "py"},
      {"non-ASCII", "```été\n中\n```\n", "été", "été"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = parse(c.text);
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_TRUE(blocks[0].code.has_value());
    const CodeBlock& code = *blocks[0].code;
    EXPECT_EQ(code.info, c.info);
    EXPECT_EQ(code.language(), c.language);
    const std::string open =
        c.language.empty() ? "<pre><code>" : "<pre><code class=\"language-" + escaped(c.language) + "\">";
    // The HTML body equals the escaped literal, so highlighting the literal matches highlighting
    // the HTML.
    EXPECT_EQ(blocks[0].html, open + escaped(code.literal) + "</code></pre>\n");
  }
}

TEST(ParseBlocks, LoneCarriageReturnsKeepOffsetsInTheText) {
  const std::string text = "a\rb\r\r# H\r";
  const auto blocks = parse(text);
  ASSERT_EQ(blocks.size(), 2u);
  // Lone carriage returns end lines, yet offsets still index the original text: the heading spans
  // bytes 5..8.
  EXPECT_EQ(text.substr(blocks[1].start, blocks[1].end - blocks[1].start), "# H");
}

}  // namespace
}  // namespace scrivlane::md
