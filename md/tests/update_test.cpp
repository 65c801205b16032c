#include <gtest/gtest.h>

#include <algorithm>

#include "core/doc.h"
#include "md/markdown_doc.h"
#include "md/tests/markdown_edits.h"

namespace scrivlane::md {
namespace {

using Ids = std::vector<std::uint64_t>;

// An open document as a session holds it: the text in its rope, the blocks beside it.
struct Opened {
  Doc rope;
  MarkdownDoc md;

  std::string text() const { return rope.text(); }
  std::size_t size() const { return rope.rope().len_bytes(); }
};

// Replaces [at, at + removed) of the document's text by `insert`, as one edit; like string::replace,
// a range past the end stops at the end. ASCII texts only: the editor's UTF-16 offsets are then bytes.
UpdateResult replace(Opened& doc, std::size_t at, std::size_t removed, std::string_view insert) {
  const Edit edit{at, std::min(at + removed, doc.size()), std::string(insert)};
  const auto applied = doc.rope.apply_edits(std::span(&edit, 1));
  return doc.md.update(doc.rope.rope(), applied.value());
}

Ids ids_of(const Opened& doc) {
  Ids ids;
  for (const Block& block : doc.md.blocks) ids.push_back(block.id);
  return ids;
}

Opened open(std::string text) {
  Opened doc{Doc(text), {}};
  doc.md.set_text(text);
  return doc;
}

TEST(Update, NoEditsChangeNothing) {
  Opened doc = open("a\n\nb\n");
  const std::vector<Block> before = doc.md.blocks;
  const UpdateResult result = doc.md.update(Rope("zzz"), {});
  EXPECT_TRUE(result.ids.empty());
  EXPECT_FALSE(result.full);
  EXPECT_EQ(doc.md.blocks, before);
}

TEST(Update, TypingInAParagraphRenewsOnlyThatBlock) {
  Opened doc = open("a\n\nb\n\nc\n");
  const UpdateResult result = replace(doc, 4, 0, "x");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(result.ids, Ids{3});
  EXPECT_EQ(ids_of(doc), (Ids{0, 3, 2}));
  EXPECT_EQ(doc.md.blocks[1].html, "<p>bx</p>\n");
}

TEST(Update, SplittingAParagraphRenewsTheWholeWindow) {
  Opened doc = open("a\n\nb\n\nc\n");
  const UpdateResult result = replace(doc, 4, 0, "\n\nd");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(result.ids, (Ids{3, 4, 5, 6}));
}

TEST(Update, DeletingAParagraphRenewsItsNeighbours) {
  Opened doc = open("a\n\nb\n\nc\n");
  const UpdateResult result = replace(doc, 3, 3, "");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(result.ids, (Ids{3, 4}));
  EXPECT_EQ(doc.text(), "a\n\nc\n");
}

TEST(Update, DeletingEverythingLeavesNoBlocks) {
  Opened doc = open("a\n\nb\n");
  const UpdateResult result = replace(doc, 0, doc.size(), "");
  EXPECT_FALSE(result.full);
  EXPECT_TRUE(result.ids.empty());
  EXPECT_TRUE(doc.md.blocks.empty());
}

// Definitions act on the whole document: an edit that reaches one (or a footnote reference) re-parses
// everything; any other edit stays a window, and the window's references still resolve.
TEST(Update, OnlyEditsThatReachADefinitionReparseEverything) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view find;  // the edit goes right after this text
    std::size_t removed;
    std::string_view insert;
    bool full;
    std::string_view html;  // of the block that holds the edit, when given
  };
  const Case cases[] = {
      {"typing far from a definition", "[x]: /img.png\n\na\n\nb [x]\n\nc\n", "b", 0, "z", false,
       "<p>bz <a href=\"/img.png\">x</a></p>\n"},
      {"typing near a footnote", "a[^1]\n\nx\n\nb\n\nc\n\nd\n\n   [^1]: note\n", "b", 0, "z", false, "<p>bz</p>\n"},
      {"a definition in a quote", "> [x]: /u\n\na\n\nb [X]\n\nc\n", "b", 0, "z", false,
       "<p>bz <a href=\"/u\">X</a></p>\n"},
      {"a definition in a list", "- [x]: /u\n\na\n\nb\n\nc [x]\n", "c", 0, "z", false,
       "<p>cz <a href=\"/u\">x</a></p>\n"},
      {"the first of two definitions wins", "[x]: /1\n\na\n\nb [x]\n\nc\n\n[x]: /2\n", "b", 0, "z", false,
       "<p>bz <a href=\"/1\">x</a></p>\n"},
      {"indented code is no definition", "    [x]: y\n\na\n\nb [x]\n\nc\n", "b", 0, "z", false, "<p>bz [x]</p>\n"},
      {"a tab before it neither", "\t[x]: y\n\na\n\nb\n\nc\n", "b", 0, "z", false, ""},
      {"typing after the definitions that end a note", "a\n\nb [x]\n\n[x]: /u\n\n", "/u\n\n", 0, "z", false,
       "<p>z</p>\n"},
      {"typing after definitions between blocks", "a\n\n[x]: /u\n\n\n\nb [x]\n", "/u\n\n", 0, "z\n", false,
       "<p>z</p>\n"},
      {"renaming a definition", "[x]: /u\n\na\n\nb [x]\n\nc\n", "[", 1, "y", true, ""},
      {"removing a definition", "a\n\n[x]: /u\n\nb [x]\n\nc\n", "a\n\n", 9, "", true, ""},
      {"adding a definition", "a\n\nb [x]\n\nc\n\nd\n", "c", 0, "\n\n[x]: /u", true, ""},
      {"breaking a definition's colon", "[x]: /u\n\nb [x]\n", "[x]", 1, "", true, ""},
      {"adding a footnote reference", "a[^1]\n\nb\n\nc\n\n[^1]: note\n", "b", 0, "[^1]", true, ""},
      {"editing a footnote's text", "a[^1]\n\nb\n\nc\n\n[^1]: note\n\nd\n", "no", 0, "z", true, ""},
      {"typing after a definition without a blank line", "a\n\n[x]: /u\n# b\n\nc\n", "# ", 0, "z", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened doc = open(c.text);
    const std::size_t at = c.text.find(c.find) + c.find.size();
    const UpdateResult result = replace(doc, at, c.removed, c.insert);
    EXPECT_EQ(result.full, c.full);
    if (c.html.empty()) continue;
    const auto block = std::find_if(doc.md.blocks.begin(), doc.md.blocks.end(),
                                    [&](const Block& b) { return b.start <= at && at <= b.end; });
    ASSERT_NE(block, doc.md.blocks.end());
    EXPECT_EQ(block->html, c.html);
  }
}

// A label may open on one line and close on a later one of the same run of lines: an edit on either
// line, or one that joins two runs, completes a definition with a line it did not touch.
TEST(Update, AnEditThatCompletesADefinitionAcrossLinesReparsesEverything) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t at;
    std::size_t removed;
    std::string_view insert;
  };
  const Case cases[] = {
      {"opening the label above its close", "a\n\nb\nc]: /u\n\nd\n\ne\n", 3, 0, "["},
      {"far above the close", "a\n\nb\nc\nd\ne]: /u\n\nf\n", 3, 0, "["},
      {"closing the label below its opening", "a\n\n[b\nc\n\nd\n\ne\n", 7, 0, "]: /u"},
      {"joining the two runs", "a\n\n[b\n\n]: /u\n\nd\n", 6, 1, ""},
      {"far below the opening", "a\n\n[b\nc\nd\ne\nf\n\ng\n", 13, 0, "]: /u"},
  };
  // Every case's label opens at byte 3: a paragraph's text before the edit, a definition (which
  // makes no block) after it.
  const auto in_a_block = [](const Opened& doc) {
    return std::any_of(doc.md.blocks.begin(), doc.md.blocks.end(),
                       [](const Block& b) { return b.start <= 3 && 3 < b.end; });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened doc = open(c.text);
    ASSERT_TRUE(in_a_block(doc));
    EXPECT_TRUE(replace(doc, c.at, c.removed, c.insert).full);
    EXPECT_FALSE(in_a_block(doc)) << doc.text();
  }
}

// A footnote runs on over the blank lines after it: a code block in it keeps them as code, and an
// empty footnote's block lies in the space after its label. An edit in that space changes the footnote,
// which only a full parse does.
TEST(Update, AnEditInTheSpaceAfterAFootnoteReparsesEverything) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t at;
    std::string_view insert;
  };
  const Case cases[] = {
      {"an empty footnote", "a[^1]\n\n[^1]:   \n\nb\n", 13, "\n\n"},
      {"after a footnote's text", "a[^1]\n\n[^1]: n   \n\nb\n", 15, "\n\n"},
      {"a blank line in a footnote's code", "a[^1]\n\n[^1]: ```\n    x\n      \nb\n", 27, " "},
      {"a line after a footnote's code", "a[^1]\n\n[^1]: ```\n    x\n\n\nb\n", 24, "z\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened doc = open(c.text);
    EXPECT_TRUE(replace(doc, c.at, 0, c.insert).full);
    EXPECT_EQ(testing::difference_from_full_parse(doc.md, doc.rope.rope()), "");
  }
}

TEST(Update, RemovingTheLastDefinitionReparsesEverything) {
  Opened doc = open("[x]\n\n[x]: /u\n");
  EXPECT_TRUE(replace(doc, 5, 9, "").full);
  EXPECT_EQ(doc.md.blocks[0].html, "<p>[x]</p>\n");
}

TEST(Update, RemovingAClosingFenceReparsesEverything) {
  Opened doc = open("```\ncode\n```\n\npara\n\nmore\n");
  EXPECT_TRUE(replace(doc, 9, 4, "").full);
}

TEST(Update, LeadingIndentedCodeBlock) {
  Opened doc = open("    code\n\npara\n\nend\n");
  const UpdateResult result = replace(doc, 14, 0, "x");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(ids_of(doc)[0], 0u);

  Opened later = open("first\n\n    code\n\npara\n\nend\n");
  EXPECT_TRUE(replace(later, 21, 0, "x").full);
}

// Typing at the top of a note, at its end or right on a block's edge costs a window like any other
// keystroke: the blocks come out as a full parse gives them, and the untouched ones keep their ids.
TEST(Update, EditsAtTheEdgesStayAWindow) {
  struct Case {
    std::string_view name;
    std::string text;
    std::size_t at;
    std::size_t removed;
    std::string_view insert;
    Ids kept;  // ids of the blocks after the edit that survived it, in order; the rest are fresh
  };
  const std::string abc = "a\n\nb\n\nc\n\nd\n";
  const Case cases[] = {
      {"a character at offset 0", abc, 0, 0, "x", {1, 2, 3}},
      {"a line break at offset 0", abc, 0, 0, "\n", {0, 1, 2, 3}},
      {"a title line at offset 0", abc, 0, 0, "# Title\n\n", {2, 3}},
      {"before blank lines that open the text", "\n\na\n\nb\n\nc\n", 0, 0, "x", {1, 2}},
      {"replacing the first block", abc, 0, 1, "z", {1, 2, 3}},
      {"deleting the first block", abc, 0, 3, "", {3}},
      {"at the start of the second block", abc, 3, 0, "x", {0, 2, 3}},
      {"at the end of the first block", abc, 1, 0, "x", {1, 2, 3}},
      {"joining two blocks across their boundary", abc, 1, 2, "", {3}},
      {"at the end of the last block", abc, 10, 0, "x", {0, 1, 2}},
      {"at the end of the text", abc, 11, 0, "x", {0, 1, 2}},
      {"a block after the end of the text", abc, 11, 0, "\ne\n", {0, 1}},
      {"deleting the last block", abc, 9, 2, "", {0, 1}},
      {"at the end of a text without a final line break", "a\n\nb\n\nc", 7, 0, "x", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Opened doc = open(c.text);
    const UpdateResult result = replace(doc, c.at, c.removed, c.insert);
    EXPECT_FALSE(result.full);
    EXPECT_EQ(testing::difference_from_full_parse(doc.md, doc.rope.rope()), "");
    Ids kept;
    for (const std::uint64_t id : ids_of(doc)) {
      if (std::find(result.ids.begin(), result.ids.end(), id) == result.ids.end()) kept.push_back(id);
    }
    EXPECT_EQ(kept, c.kept);
  }
}

TEST(Update, KeepingTheByteLengthStillRenumbersLines) {
  Opened doc = open("a\nb\n\nc\n\nd\n\ne\n");
  replace(doc, 1, 1, " ");
  EXPECT_EQ(doc.md.blocks[1].line, 3u);
  EXPECT_EQ(doc.md.blocks[3].line, 7u);
}

}  // namespace
}  // namespace scrivlane::md
