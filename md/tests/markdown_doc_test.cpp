/*
 * Checks that the block model issues new ids only for blocks it cannot match and keeps the ids of
 * the rest, and that it records each block's byte start and 1-based line. It also checks that a
 * lone titled image renders as a figure and that front matter is measured the same way on ropes
 * and string views. Its shortcut paths (shifting lines, parsing only the opening of a large text,
 * streaming a parse) must end exactly where a whole parse ends. A short check of offset-to-line
 * lookup follows.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "md/line_index.h"
#include "md/markdown_doc.h"

namespace scrivlane::md {
namespace {

using Ids = std::vector<std::uint64_t>;

// Collects ids in block order, so a comparison sees both which ids were kept and where they sit.
Ids ids_of(const MarkdownDoc& doc) {
  Ids ids;
  for (const Block& block : doc.blocks) ids.push_back(block.id);
  return ids;
}

TEST(MarkdownDoc, SetTextNumbersBlocksAndLines) {
  MarkdownDoc doc;
  EXPECT_EQ(doc.set_text("# A\n\npara\n"), (Ids{0, 1}));
  ASSERT_EQ(doc.blocks.size(), 2u);
  EXPECT_EQ(doc.blocks[0].start, 0u);
  EXPECT_EQ(doc.blocks[1].start, 5u);
  EXPECT_EQ(doc.blocks[0].line, 1u);
  EXPECT_EQ(doc.blocks[1].line, 3u);
  // The same text again matches every block, so nothing is issued and both ids stay.
  EXPECT_EQ(doc.set_text("# A\n\npara\n"), Ids{});
  EXPECT_EQ(ids_of(doc), (Ids{0, 1}));
}

TEST(MarkdownDoc, BlankTextIssuesNothing) {
  MarkdownDoc doc;
  // Text of only spaces and newlines gives no blocks and uses up no id, so next_id stays 0.
  EXPECT_EQ(doc.set_text(" \n\n"), Ids{});
  EXPECT_TRUE(doc.blocks.empty());
  EXPECT_EQ(doc.next_id, 0u);
}

// Blocks are paragraphs named by one letter; ids follow the one-block lookahead rules.
TEST(MarkdownDoc, SetTextKeepsIdsOfMatchingBlocks) {
  struct Case {
    std::string before;
    std::string after;
    Ids issued;
    Ids ids;
  };
  // Inserting X between A and B issues only 3, the next unused id. Removing B keeps 0 and 2 and
  // issues nothing. Two new blocks ahead of A leave all four with fresh ids 2 to 5. A third
  // thematic break gets id 2 while the first two keep theirs.
  const Case cases[] = {
      {"A\n\nB\n\nC\n", "A\n\nX\n\nB\n\nC\n", {3}, {0, 3, 1, 2}},
      {"A\n\nB\n\nC\n", "A\n\nC\n", {}, {0, 2}},
      {"A\n\nB\n", "X\n\nY\n\nA\n\nB\n", {2, 3, 4, 5}, {2, 3, 4, 5}},
      {"---\n\n---\n", "---\n\n---\n\n---\n", {2}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    MarkdownDoc doc;
    doc.set_text(c.before);
    // Each case checks both the ids the second set_text issued and the ids every block holds
    // afterwards.
    EXPECT_EQ(doc.set_text(c.after), c.issued) << c.after;
    EXPECT_EQ(ids_of(doc), c.ids) << c.after;
  }
}

TEST(MarkdownDoc, FigureRewrite) {
  struct Case {
    std::string_view text;
    bool figure;
  };
  // Only a block holding nothing but one image with a non-empty title becomes a figure. Spaces
  // (including &nbsp; and Unicode spaces) around it are allowed, as is an image inside its
  // description. Any other text, a second image, a wrapping link, a trailing backslash, a second
  // line, or a quote or heading container keeps it a paragraph.
  const Case cases[] = {
      {"![A](a.png 'T')", true},
      {"![A](a.png)", false},
      {"![A](a.png 'T') ![B](b.png 'U')", false},
      {"see ![A](a.png 'T')", false},
      {"\u00a0![A](a.png 'T')\u3000", true},
      {"&nbsp;![A](a.png 'T')", true},
      {"![A](a.png 'T')\\", false},
      {"![A](a.png \"\")", false},
      {"[![A](a.png 'T')](u)", false},
      {"![A](a.png 'T')\nnext", false},
      {"![![in](i.png 'I')](o.png 'O')", true},
      {"> ![A](a.png 'T')", false},
      {"# ![A](a.png 'T')", false},
  };
  for (const Case& c : cases) {
    MarkdownDoc doc;
    doc.set_text(std::string(c.text));
    ASSERT_EQ(doc.blocks.size(), 1u);
    EXPECT_EQ(doc.blocks[0].html.starts_with("<figure>"), c.figure) << c.text;
  }
  MarkdownDoc doc;
  doc.set_text("![A](a.png 'T &amp; U')\n");
  // The caption repeats the title with the same escaping the title attribute gets.
  EXPECT_EQ(doc.blocks[0].html,
            "<figure><img src=\"a.png\" alt=\"A\" title=\"T &amp; U\" /><figcaption>T &amp; U</figcaption></figure>\n");
  doc.set_text(" ![A *b* <x>](a.png?\"q\"&r='1' 'T & \"U\" <>')\u3000\n");
  // The alt text keeps only the description's plain text, with < and > escaped. The source
  // percent-encodes the double quotes and escapes & and the single quotes.
  EXPECT_EQ(doc.blocks[0].html,
            "<figure><img src=\"a.png?%22q%22&amp;r=&#x27;1&#x27;\" alt=\"A b &lt;x&gt;\" title=\"T &amp; &quot;U&quot; "
            "&lt;&gt;\" /><figcaption>T &amp; &quot;U&quot; &lt;&gt;</figcaption></figure>\n");
}

TEST(MarkdownDoc, FrontmatterEnd) {
  struct Case {
    std::string text;
    std::size_t end;
  };
  // The end is the byte length through the closing line's break, or 0 when there is no front
  // matter. "---\n" (4) + "title: x\n" (9) + "---\n" (4) gives 17. The CRLF case closed by "..."
  // gives 5+6+5 = 16. A blank line inside, a leading space or a missing close gives 0. A close
  // without a final newline gives 12.
  const Case cases[] = {
      {"---\ntitle: x\n---\nbody", 17},
      {"---\r\na: 1\r\n...\r\n", 16},
      {"---\na: 1\n\n---\n", 0},
      {"---", 0},
      {" ---\na\n---\n", 0},
      {"---\na: 1\n---", 12},
      {"---\na: 1\n", 0},
      {"---  \na\n---\n", 12},
  };
  for (const Case& c : cases) {
    // Both overloads must give the same end for each case.
    EXPECT_EQ(frontmatter_end(Rope(c.text)), c.end) << c.text;
    EXPECT_EQ(frontmatter_end(std::string_view(c.text)), c.end) << c.text;
  }
}

TEST(MarkdownDoc, ShiftBlocksRenumbersLinesEvenWithoutByteDelta) {
  MarkdownDoc doc;
  doc.set_text("a\nb\n\nc\n\nd\n");
  const Rope joined("a b\n\nc\n\nd\n");
  shift_blocks(doc.blocks, 1, 0, joined);
  EXPECT_EQ(doc.blocks[1].line, 3u);
  EXPECT_EQ(doc.blocks[2].line, 5u);
}

// A large text's first blocks, parsed from its start alone, are the blocks a parse of the whole gives,
// ids included, or no opening is made: labels used early and defined further on change the HTML.
TEST(MarkdownDoc, TheOpeningOfALargeTextIsWhatTheWholeParseGives) {
  struct Case {
    std::string_view name;
    std::string head;  // once, at the start
    std::string tail;  // once, at the end
    bool opening;      // whether the opening alone can be shown right
  };
  const std::string body =
      "# Section\n\nA paragraph with [a link](/x), `code` and *emphasis*\nover two lines.\n\n- one\n- two\n\n"
      "> quoted\nlazy\n\n```js\nlet a = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n    indented\n\n";
  // The opening is refused whenever a later definition could change an early block's HTML: labels
  // used early and defined only at the end, including after case folding or whitespace collapsing,
  // or a failed inline link that falls back to a lookup. A label defined early is unaffected by a
  // later redefinition, and a valid inline link needs no lookup.
  const Case cases[] = {
      {"no labels", "", "", true},
      {"front matter", "---\ntitle: t\n---\n\n", "", true},
      {"a label defined early and again at the end", "[ci]: /first\n\nSee [CI].\n\n", "[ci]: /second\n", true},
      {"a label used early and defined at the end", "See [docs].\n\n", "[Docs]: /docs\n", false},
      {"a footnote used early and defined at the end", "A note[^1].\n\n", "[^1]: the note\n", false},
      {"a label that folds to the one used", "See [STRASSE].\n\n", "[Stra\xC3\x9F" "e]: /ss\n", false},
      {"a label spread over two lines", "See [a\nb].\n\n", "[A  B]: /ab\n", false},
      {"a label only the end uses", "Plain.\n\n", "[x]\n\n[x]: /x\n", true},
      {"a link's own text", "See [docs](/d 'Docs') and [api][ref].\n\n[ref]: /r\n\n",
       "[Docs]: /later\n[api]: /api\n[ref]: /r2\n", true},
      {"a link that fails and is looked up", "See [docs](not valid).\n\n", "[docs]: /d\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.head;
    while (text.size() < 600'000) text += body;
    text += c.tail;
    // When the head is front matter, the opening parse starts after it.
    const std::size_t from = c.head.starts_with("---") ? c.head.size() : 0;
    MarkdownDoc whole;
    whole.set_text(text);
    MarkdownDoc opening;
    // When set_opening returns false it must leave no blocks behind.
    ASSERT_EQ(opening.set_opening(text, from, 200), c.opening);
    if (!c.opening) {
      EXPECT_TRUE(opening.blocks.empty());
      continue;
    }
    ASSERT_GT(opening.blocks.size(), 200u);
    // More than 200 blocks, but fewer than half the whole, proves the parse really stopped early.
    ASSERT_LT(opening.blocks.size(), whole.blocks.size() / 2);
    for (std::size_t i = 0; i < opening.blocks.size(); ++i) ASSERT_EQ(opening.blocks[i], whole.blocks[i]) << i;
    // Ids in the opening run from 0 upward with no gaps, so next_id equals the block count.
    EXPECT_EQ(opening.next_id, opening.blocks.size());
  }
  // The rest of the text is searched for "]:" sixteen bytes at a time: a definition further on is seen at
  // every offset of such a block.
  std::string text = "See [docs].\n\n";
  while (text.size() < 600'000) text += body;
  // Padding by 0 to 16 bytes moves the "]:" across every offset of a 16-byte step.
  for (std::size_t pad = 0; pad < 17; ++pad) {
    MarkdownDoc opening;
    EXPECT_FALSE(opening.set_opening(text + std::string(pad, 'x') + "\n\n[docs]: /d\n", 0, 200)) << pad;
  }
}

// A parse read block by block while it runs: each block handed out is final as soon as it is counted, and
// the document ends up as a whole parse leaves it, ids, definitions and footnotes included.
TEST(MarkdownDoc, AStreamedParseHandsOutTheWholeParsesBlocksInOrder) {
  const std::string body =
      "# Section\n\nSee [ci] and a note[^n].\n\n- one\n- two\n\n```js\nlet a = 1;\n```\n\n> quoted\nlazy\n\n";
  std::string large;
  while (large.size() < 100'000) large += body;
  // The texts are empty, blank, a single paragraph with no newline, front matter, and a large text
  // with definitions at both ends plus an unused footnote.
  const std::string texts[] = {
      "",
      "\n\n  \n",
      "one paragraph",
      "---\ntitle: t\n---\n\n# A\n",
      "[^n]: a note\n\n[ci]: /first\n\n" + large + "[ci]: /second\n\n[^m]: unused\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 40));
    MarkdownDoc whole;
    whole.set_text(text);
    MarkdownDoc streamed;
    std::size_t seen = 0;
    // Each callback gives the count of final blocks and the current total. The total is always the
    // whole parse's block count, and the final count rises by exactly one per call, or is 0 when
    // there are no blocks.
    streamed.set_text_streamed(text, [&](std::size_t final, std::size_t total) {
      ASSERT_EQ(total, whole.blocks.size());
      ASSERT_EQ(final, total == 0 ? 0 : seen + 1);
      seen = final;
      if (final > 0) {
        // The newest final block must already equal the whole parse's block at that index.
        ASSERT_EQ(streamed.blocks.data()[final - 1], whole.blocks[final - 1]);
      }
    });
    EXPECT_EQ(seen, whole.blocks.size());
    // After the stream ends, ids, footnote blocks and definition sites and tables must all equal
    // the whole parse's.
    EXPECT_EQ(streamed.blocks, whole.blocks);
    EXPECT_EQ(streamed.next_id, whole.next_id);
    EXPECT_EQ(streamed.footnote_blocks, whole.footnote_blocks);
    ASSERT_EQ(streamed.definitions.sites.size(), whole.definitions.sites.size());
    for (std::size_t i = 0; i < whole.definitions.sites.size(); ++i) {
      const DefinitionSite& a = streamed.definitions.sites[i];
      const DefinitionSite& b = whole.definitions.sites[i];
      EXPECT_EQ(std::tie(a.line_start, a.start, a.end, a.may_define), std::tie(b.line_start, b.start, b.end, b.may_define));
    }
    EXPECT_EQ(streamed.definitions.by_label, whole.definitions.by_label);
    EXPECT_EQ(streamed.definitions.all, whole.definitions.all);
  }
}

TEST(LineIndexTest, LineOfOffsets) {
  const LineIndex index = LineIndex::build("ab\ncd\n");
  EXPECT_EQ(index.starts, (std::vector<std::size_t>{0, 3, 6}));
  EXPECT_EQ(index.line_of(0), 1u);
  EXPECT_EQ(index.line_of(2), 1u);
  EXPECT_EQ(index.line_of(3), 2u);
  EXPECT_EQ(index.line_of(6), 3u);
}

}  // namespace
}  // namespace scrivlane::md
