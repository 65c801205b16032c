#include <gtest/gtest.h>

#include "md/markdown_doc.h"

namespace scrivlane::md {
namespace {

using Ids = std::vector<std::uint64_t>;

// Replaces [at, at + removed) of the document's text by `insert`, as one edit.
UpdateResult replace(MarkdownDoc& doc, std::size_t at, std::size_t removed, std::string_view insert) {
  std::string text = doc.text;
  text.replace(at, removed, insert);
  const AppliedEdit edit{at, at + removed, at, at + insert.size()};
  return doc.update(std::move(text), std::span(&edit, 1));
}

Ids ids_of(const MarkdownDoc& doc) {
  Ids ids;
  for (const Block& block : doc.blocks) ids.push_back(block.id);
  return ids;
}

MarkdownDoc open(std::string text) {
  MarkdownDoc doc;
  doc.set_text(std::move(text));
  return doc;
}

TEST(Update, NoEditsChangeNothing) {
  MarkdownDoc doc = open("a\n\nb\n");
  const UpdateResult result = doc.update("zzz", {});
  EXPECT_TRUE(result.ids.empty());
  EXPECT_FALSE(result.full);
  EXPECT_EQ(doc.text, "a\n\nb\n");
}

TEST(Update, TypingInAParagraphRenewsOnlyThatBlock) {
  MarkdownDoc doc = open("a\n\nb\n\nc\n");
  const UpdateResult result = replace(doc, 4, 0, "x");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(result.ids, Ids{3});
  EXPECT_EQ(ids_of(doc), (Ids{0, 3, 2}));
  EXPECT_EQ(doc.blocks[1].html, "<p>bx</p>\n");
}

TEST(Update, SplittingAParagraphRenewsTheWholeWindow) {
  MarkdownDoc doc = open("a\n\nb\n\nc\n");
  const UpdateResult result = replace(doc, 4, 0, "\n\nd");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(result.ids, (Ids{3, 4, 5, 6}));
}

TEST(Update, DeletingAParagraphRenewsItsNeighbours) {
  MarkdownDoc doc = open("a\n\nb\n\nc\n");
  const UpdateResult result = replace(doc, 3, 3, "");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(result.ids, (Ids{3, 4}));
  EXPECT_EQ(doc.text, "a\n\nc\n");
}

TEST(Update, DeletingEverythingLeavesNoBlocks) {
  MarkdownDoc doc = open("a\n\nb\n");
  const UpdateResult result = replace(doc, 0, doc.text.size(), "");
  EXPECT_FALSE(result.full);
  EXPECT_TRUE(result.ids.empty());
  EXPECT_TRUE(doc.blocks.empty());
}

TEST(Update, ReferenceDefinitionsForceAFullParse) {
  struct Case {
    std::string text;
    bool full;
  };
  const Case cases[] = {
      {"[x]: /img.png\n\na\n\nb\n\nc\n", true},
      {"   [^1]: note\n\na\n\nb\n\nc\n", true},
      {"> [x]: /u\n\na\n\nb\n\nc\n", true},
      {"- [x]: /u\n\na\n\nb\n\nc\n", true},
      {"    [x]: y\n\na\n\nb\n\nc\n", false},
      {"\t[x]: y\n\na\n\nb\n\nc\n", false},
  };
  for (const Case& c : cases) {
    MarkdownDoc doc = open(c.text);
    EXPECT_EQ(replace(doc, doc.text.size() - 2, 0, "z").full, c.full) << c.text;
  }
}

TEST(Update, RemovingTheLastDefinitionReparsesEverything) {
  MarkdownDoc doc = open("[x]\n\n[x]: /u\n");
  EXPECT_TRUE(replace(doc, 5, 9, "").full);
  EXPECT_EQ(doc.blocks[0].html, "<p>[x]</p>\n");
}

TEST(Update, RemovingAClosingFenceReparsesEverything) {
  MarkdownDoc doc = open("```\ncode\n```\n\npara\n\nmore\n");
  EXPECT_TRUE(replace(doc, 9, 4, "").full);
}

TEST(Update, LeadingIndentedCodeBlock) {
  MarkdownDoc doc = open("    code\n\npara\n\nend\n");
  const UpdateResult result = replace(doc, 14, 0, "x");
  EXPECT_FALSE(result.full);
  EXPECT_EQ(ids_of(doc)[0], 0u);

  MarkdownDoc later = open("first\n\n    code\n\npara\n\nend\n");
  EXPECT_TRUE(replace(later, 21, 0, "x").full);
}

TEST(Update, InsertingBeforeTheFirstBlockReparsesEverything) {
  MarkdownDoc doc = open("\n\na\n\nb\n");
  EXPECT_TRUE(replace(doc, 0, 0, "x").full);
  EXPECT_EQ(doc.blocks[0].html, "<p>x</p>\n");
}

TEST(Update, KeepingTheByteLengthStillRenumbersLines) {
  MarkdownDoc doc = open("a\nb\n\nc\n\nd\n\ne\n");
  replace(doc, 1, 1, " ");
  EXPECT_EQ(doc.blocks[1].line, 3u);
  EXPECT_EQ(doc.blocks[3].line, 7u);
}

}  // namespace
}  // namespace scrivlane::md
