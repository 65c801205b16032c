// For random edit batches over a varied corpus, the incremental block list must equal, block by block,
// what a full parse of the same text gives, with unique ids, after every batch.
#include <gtest/gtest.h>

#include <cstdlib>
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

// The block model reads the text where the rope keeps it; tiny nodes put chunk edges everywhere, so
// every read around a window also crosses them.
struct RopeShape {
  const char* name;
  RopeLimits limits;
};
const RopeShape kShapes[] = {{"document limits", {}}, {"tiny nodes", {.max_leaf_bytes = 16, .max_children = 4}}};

const std::vector<const char*> kEveryDocument = [] {
  std::vector<const char*> all(std::begin(testing::kCorpus), std::end(testing::kCorpus));
  all.insert(all.end(), std::begin(testing::kDefinitionCorpus), std::end(testing::kDefinitionCorpus));
  return all;
}();

// Applies a batch to the rope, updates the block model from it and describes any difference from a full parse.
// `windows` counts the batches that were not re-parsed whole.
std::string apply_and_compare(Doc& rope, MarkdownDoc& doc, const std::vector<Edit>& batch, std::size_t* windows = nullptr) {
  const std::string before = rope.text();
  auto applied = rope.apply_edits(batch);
  if (!applied.ok()) return "batch refused";
  const bool full = doc.update(rope.rope(), applied.value()).full;
  if (windows != nullptr && !full) ++*windows;
  const std::string difference = difference_from_full_parse(doc, rope.rope());
  return difference.empty() ? "" : difference + describe(before, batch, rope.text());
}

TEST(IncrementalProperty, RandomBatchesMatchAFullParse) {
  std::mt19937 rng(20261214);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
  for (const RopeShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (const char* source : testing::kCorpus) {
      for (int run = 0; run < 40; ++run) {
        Doc rope(Rope(source, shape.limits));
        MarkdownDoc doc;
        doc.set_text(source);
        for (int step = 0; step < 60; ++step) {
          ASSERT_EQ(apply_and_compare(rope, doc, testing::random_batch(pick, rope)), "");
        }
      }
    }
  }
}

// Documents full of definitions, footnotes and references, under edits that add, remove, rename and
// break definitions and references. SCRIVLANE_PROPERTY_SEEDS runs a longer sweep (one seed is one
// round over every document and rope shape).
TEST(IncrementalProperty, DefinitionHeavyBatchesMatchAFullParse) {
  const char* seeds_variable = std::getenv("SCRIVLANE_PROPERTY_SEEDS");
  const int seeds = seeds_variable != nullptr ? std::atoi(seeds_variable) : 2;
  std::size_t batches = 0;
  std::size_t windows = 0;
  for (int seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(static_cast<unsigned>(seed));
    auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
    for (const RopeShape& shape : kShapes) {
      SCOPED_TRACE(shape.name);
      for (const char* source : testing::kDefinitionCorpus) {
        for (int run = 0; run < 20; ++run) {
          Doc rope(Rope(source, shape.limits));
          MarkdownDoc doc;
          doc.set_text(source);
          for (int step = 0; step < 40; ++step, ++batches) {
            ASSERT_EQ(apply_and_compare(rope, doc, testing::random_batch(pick, rope, testing::kDefinitionSnippets), &windows), "")
                << "seed " << seed;
          }
        }
      }
    }
  }
  std::printf("%zu batches over %d seeds matched a full parse, %zu of them re-parsed as a window\n", batches, seeds,
              windows);
  // Unless a fair share of these batches stay windows, the test proves little about them.
  EXPECT_GT(windows * 20, batches);
}

// Batches whose ranges start or end at offset 0, at the text's end or on a block's first or last byte,
// including title lines added above the text: they must match a full parse, and most must stay windows.
TEST(IncrementalProperty, EditsAtTheEdgesMatchAFullParse) {
  std::mt19937 rng(40);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
  std::vector<const char*> snippets(std::begin(testing::kSnippets), std::end(testing::kSnippets));
  snippets.insert(snippets.end(), {"# A title\n\n", "Title\n", "\n\nx", "x\n\n"});
  std::size_t batches = 0;
  std::size_t windows = 0;
  for (const RopeShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (const char* source : testing::kCorpus) {
      for (int run = 0; run < 10; ++run) {
        Doc rope(Rope(source, shape.limits));
        MarkdownDoc doc;
        doc.set_text(source);
        for (int step = 0; step < 30; ++step, ++batches) {
          const std::vector<std::uint64_t> edges = testing::edge_offsets(rope, doc);
          ASSERT_EQ(apply_and_compare(rope, doc, testing::random_batch(pick, rope, snippets, edges), &windows), "");
        }
      }
    }
  }
  std::printf("%zu batches at the edges matched a full parse, %zu of them re-parsed as a window\n", batches, windows);
  EXPECT_GT(windows * 2, batches);
}

TEST(IncrementalProperty, TypingRunsMatchAFullParse) {
  std::mt19937 rng(7);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng); };
  const std::string typed = "Typing a line\n\n- with a list\n> and quote\n    code\n| a | b |\n";
  for (const RopeShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    for (const char* source : kEveryDocument) {
      SCOPED_TRACE(source);
      Doc rope(Rope(source, shape.limits));
      MarkdownDoc doc;
      doc.set_text(source);
      std::uint64_t at = testing::random_offset(pick, rope, rope.text());
      for (char c : typed) {
        ASSERT_EQ(apply_and_compare(rope, doc, {Edit{at, at, std::string(1, c)}}), "");
        at = std::min<std::uint64_t>(at + 1, rope.rope().len_utf16());
      }
    }
  }
}

}  // namespace
}  // namespace scrivlane::md
