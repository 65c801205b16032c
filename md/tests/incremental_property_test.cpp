// For random edit batches over a varied corpus, the incremental block list must equal, block by block,
// what a full parse of the same text gives, with unique ids, after every batch.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/doc.h"
#include "md/markdown_doc.h"

namespace scrivlane::md {
namespace {

const char* const kCorpus[] = {
    "# Title\n\nA paragraph with *emphasis* and `code`.\n\n## Section\n\nSecond paragraph\ncontinues here.\n",
    "- one\n- two\n  - nested\n    - deeper\n- three\n\n1. first\n2. second\n\nafter list\n",
    "> quote line\nlazy continuation\n> more quote\n\nplain\n\n> another\n\n- item\n",
    "```js\nconst a = 1;\n```\n\n    indented code\n    more\n\ntext\n\n~~~\nunclosed fence\n",
    "<div>\nhtml block\n</div>\n\n<!-- comment\nstill comment -->\n\npara <b>inline</b>\n",
    "| a | b |\n|---|---|\n| 1 | 2 |\n\nfootnote ref[^1]\n\n[^1]: the note\n",
    "[link][ref] and [other]\n\n[ref]: https://example.com\n\nwww.example.org\n",
    "---\ntitle: Front\ntags: [a, b]\n---\n\n# Heading\n\nbody text\n",
    "中文段落，包含标点。\n\n日本語のテキスト\n\n😀 emoji 👍🏽 text\n\n- [ ] task\n- [x] done\n",
    "line one\r\nline two\r\n\r\n# CRLF heading\r\n\r\n- a\r\n- b\r\n",
    "Setext\n======\n\n***\n\n* star list\n+ plus list\n\n10) ten\n\n![img](a.png 'Title')\n",
};

const char* const kSnippets[] = {
    "x", " ", "\n", "\n\n", "# ", "- ", "> ", "    ", "```", "```\n", "~~~", "<div>", "<!--", "-->", "[x]: /u\n",
    "[^2]: n\n", "1. ", "|", "---\n", "*", "é", "中", "😀", "\r\n", "\t", "![a](b 'c')", "**bold**", "lazy",
};

// A random UTF-16 offset of the document, sometimes inside a surrogate pair. Never between "\r" and
// "\n": sessions hand the block model "\n" line breaks only, and keep CRLF as one break where a file has it.
std::uint64_t random_offset(std::mt19937& rng, const Doc& doc) {
  const std::string text = doc.text();
  for (;;) {
    const std::uint64_t at = std::uniform_int_distribution<std::uint64_t>(0, doc.rope().len_utf16())(rng);
    const std::size_t byte = doc.rope().char_to_byte(doc.rope().utf16_to_char(at));
    if (byte == 0 || byte >= text.size() || text[byte - 1] != '\r' || text[byte] != '\n') return at;
  }
}

std::vector<Edit> random_batch(std::mt19937& rng, const Doc& doc) {
  const int count = std::uniform_int_distribution<int>(1, 3)(rng);
  std::vector<std::uint64_t> points;
  for (int i = 0; i < 2 * count; ++i) points.push_back(random_offset(rng, doc));
  std::sort(points.begin(), points.end(), std::greater<>());
  std::vector<Edit> batch;
  for (int i = 0; i < count; ++i) {
    Edit edit{points[2 * i + 1], points[2 * i], ""};
    if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) {
      auto pick = std::uniform_int_distribution<std::size_t>(0, std::size(kSnippets) - 1);
      const int pieces = std::uniform_int_distribution<int>(1, 3)(rng);
      for (int p = 0; p < pieces; ++p) edit.insert += kSnippets[pick(rng)];
    }
    batch.push_back(std::move(edit));
  }
  return batch;
}

void expect_matches_full_parse(const MarkdownDoc& doc, const Doc& rope, const std::string& context) {
  ASSERT_EQ(doc.text, rope.text()) << context;
  MarkdownDoc fresh;
  fresh.set_text(doc.text);
  ASSERT_EQ(doc.blocks.size(), fresh.blocks.size()) << context;
  std::set<std::uint64_t> ids;
  for (std::size_t i = 0; i < doc.blocks.size(); ++i) {
    const Block& a = doc.blocks[i];
    const Block& b = fresh.blocks[i];
    ASSERT_EQ(a.start, b.start) << "block " << i << context;
    ASSERT_EQ(a.end, b.end) << "block " << i << context;
    ASSERT_EQ(a.line, b.line) << "block " << i << context;
    ASSERT_EQ(a.html, b.html) << "block " << i << context;
    ASSERT_TRUE(ids.insert(a.id).second) << "duplicate id " << a.id << context;
    ASSERT_LT(a.id, doc.next_id) << context;
  }
}

TEST(IncrementalProperty, RandomBatchesMatchAFullParse) {
  std::mt19937 rng(20261214);
  for (const char* source : kCorpus) {
    for (int run = 0; run < 40; ++run) {
      Doc rope(source);
      MarkdownDoc doc;
      doc.set_text(source);
      for (int step = 0; step < 60; ++step) {
        const std::vector<Edit> batch = random_batch(rng, rope);
        const std::string before = rope.text();
        auto applied = rope.apply_edits(batch);
        ASSERT_TRUE(applied.ok());
        doc.update(rope.text(), applied.value());
        std::string context = "\nbefore:\n" + ::testing::PrintToString(before) + "\nbatch:";
        for (const Edit& e : batch) context += " {" + std::to_string(e.start) + "," + std::to_string(e.end) + "," + ::testing::PrintToString(e.insert) + "}";
        context += "\nafter:\n" + ::testing::PrintToString(doc.text);
        expect_matches_full_parse(doc, rope, context);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

TEST(IncrementalProperty, TypingRunsMatchAFullParse) {
  std::mt19937 rng(20261214);
  for (const char* source : kCorpus) {
    Doc rope(source);
    MarkdownDoc doc;
    doc.set_text(source);
    std::uint64_t at = random_offset(rng, rope);
    const std::string typed = "Typing a line\n\n- with a list\n> and quote\n";
    for (char c : typed) {
      const Edit edit{at, at, std::string(1, c)};
      auto applied = rope.apply_edits(std::span(&edit, 1));
      ASSERT_TRUE(applied.ok());
      doc.update(rope.text(), applied.value());
      expect_matches_full_parse(doc, rope, "\ntext:\n" + doc.text);
      if (::testing::Test::HasFatalFailure()) return;
      at = rope.rope().len_utf16() >= at + 1 ? at + 1 : at;
    }
  }
}

}  // namespace
}  // namespace scrivlane::md
