// For random edit batches over a varied corpus, the incremental block list must equal, block by block,
// what a full parse of the same text gives, with unique ids, after every batch.
#include <gtest/gtest.h>

#include <random>

#include "md/tests/markdown_edits.h"

namespace scrivlane::md {
namespace {

using testing::difference_from_full_parse;

std::string describe(const std::string& before, const std::vector<Edit>& batch, const std::string& after) {
  std::string text = "\nbefore: " + ::testing::PrintToString(before) + "\nbatch:";
  for (const Edit& e : batch) {
    text += " {" + std::to_string(e.start) + "," + std::to_string(e.end) + "," + ::testing::PrintToString(e.insert) + "}";
  }
  return text + "\nafter: " + ::testing::PrintToString(after);
}

TEST(IncrementalProperty, RandomBatchesMatchAFullParse) {
  std::mt19937 rng(20261214);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
  for (const char* source : testing::kCorpus) {
    for (int run = 0; run < 40; ++run) {
      Doc rope(source);
      MarkdownDoc doc;
      doc.set_text(source);
      for (int step = 0; step < 60; ++step) {
        const std::vector<Edit> batch = testing::random_batch(pick, rope);
        const std::string before = doc.text;
        auto applied = rope.apply_edits(batch);
        ASSERT_TRUE(applied.ok());
        doc.update(rope.text(), applied.value());
        ASSERT_EQ(doc.text, rope.text());
        ASSERT_EQ(difference_from_full_parse(doc), "") << describe(before, batch, doc.text);
      }
    }
  }
}

TEST(IncrementalProperty, TypingRunsMatchAFullParse) {
  std::mt19937 rng(7);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
  const std::string typed = "Typing a line\n\n- with a list\n> and quote\n    code\n| a | b |\n";
  for (const char* source : testing::kCorpus) {
    Doc rope(source);
    MarkdownDoc doc;
    doc.set_text(source);
    std::uint64_t at = testing::random_offset(pick, rope, rope.text());
    for (char c : typed) {
      const Edit edit{at, at, std::string(1, c)};
      const std::string before = doc.text;
      auto applied = rope.apply_edits(std::span(&edit, 1));
      ASSERT_TRUE(applied.ok());
      doc.update(rope.text(), applied.value());
      ASSERT_EQ(difference_from_full_parse(doc), "") << describe(before, {edit}, doc.text);
      at = std::min<std::uint64_t>(at + 1, rope.rope().len_utf16());
    }
  }
}

}  // namespace
}  // namespace scrivlane::md
