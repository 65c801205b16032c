// Applies batches built from the fuzzer's input to a document and its block model, and stops at the
// first block list that differs from a full parse. Build with -DSCRIVLANE_FUZZ=ON under clang; run by hand.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "md/tests/markdown_edits.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivlane;
  FuzzedDataProvider input(data, size);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return input.ConsumeIntegralInRange(lo, hi); };
  // Half the inputs work on documents full of definitions, with snippets that add, rename and break them.
  const bool definitions = pick(0, 1) == 1;
  const std::span<const char* const> corpus =
      definitions ? std::span<const char* const>(md::testing::kDefinitionCorpus) : md::testing::kCorpus;
  const std::span<const char* const> snippets =
      definitions ? std::span<const char* const>(md::testing::kDefinitionSnippets) : md::testing::kSnippets;
  const char* source = corpus[pick(0, corpus.size() - 1)];
  Doc rope(source);
  md::MarkdownDoc doc;
  doc.set_text(source);
  while (input.remaining_bytes() > 0) {
    const std::string before = rope.text();
    auto applied = rope.apply_edits(md::testing::random_batch(pick, rope, snippets));
    if (!applied.ok()) std::abort();
    doc.update(rope.rope(), applied.value());
    if (const std::string difference = md::testing::difference_from_full_parse(doc, rope.rope()); !difference.empty()) {
      std::fprintf(stderr, "before: %s\nafter: %s\n%s\n", before.c_str(), rope.text().c_str(), difference.c_str());
      std::abort();
    }
  }
  return 0;
}
