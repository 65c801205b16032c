#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/doc.h"
#include "core/tests/compare_docs.h"
#include "core/tests/random_batch.h"
#include "core/tests/reference_doc.h"

namespace scrivlane::testing {
namespace {

struct PropertyRun {
  const char* name;
  RopeLimits limits;
  std::uint64_t start_pieces;  // size of each starting text
  int documents;
  int batches;  // per document
};

// Document limits with texts of a few dozen chunks, and tiny nodes that turn short texts into
// deep trees whose chunks are often cut next to a four-byte character.
const PropertyRun kRuns[] = {
    {"document limits", {}, 15000, 3, 500},
    {"tiny nodes", {.max_leaf_bytes = 16, .max_children = 4}, 800, 8, 300},
};

TEST(ApplyEdits, RandomBatchesMatchTheReference) {
  for (const PropertyRun& run : kRuns) {
    for (int document = 0; document < run.documents; ++document) {
      const auto seed = static_cast<std::uint32_t>(document);
      std::mt19937_64 random(seed);
      auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution(lo, hi)(random); };
      const std::string text = random_text(pick, run.start_pieces);
      Doc doc(Rope(text, run.limits));
      ReferenceDoc model(text);
      for (int b = 0; b < run.batches; ++b) {
        const std::vector<Edit> batch = random_batch(pick, model.len_utf16());
        std::vector<std::size_t> probes(4);
        for (std::size_t& probe : probes) probe = pick(0, UINT32_MAX);
        const std::string difference = apply_and_compare(doc, model, batch, probes);
        ASSERT_EQ(difference, "") << run.name << ", seed " << seed << ", batch " << b;
      }
    }
  }
}

}  // namespace
}  // namespace scrivlane::testing
