// Feeds batches built from the fuzzer's input to a document and to the reference model, and stops
// at the first difference. Build with -DSCRIVLANE_FUZZ=ON under clang; run by hand.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/doc.h"
#include "core/tests/compare_docs.h"
#include "core/tests/random_batch.h"
#include "core/tests/reference_doc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace scrivlane;
  FuzzedDataProvider input(data, size);
  auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return input.ConsumeIntegralInRange(lo, hi); };
  const bool tiny = input.ConsumeBool();
  const std::string text = testing::random_text(pick, pick(0, 3000));
  Doc doc(Rope(text, tiny ? RopeLimits{.max_leaf_bytes = 16, .max_children = 4} : RopeLimits{}));
  testing::ReferenceDoc model(text);
  while (input.remaining_bytes() > 0) {
    const std::vector<Edit> batch = testing::random_batch(pick, model.len_utf16());
    const std::size_t probes[] = {pick(0, UINT32_MAX), pick(0, UINT32_MAX), pick(0, UINT32_MAX)};
    if (const std::string difference = testing::apply_and_compare(doc, model, batch, probes); !difference.empty()) {
      std::fprintf(stderr, "%s\n", difference.c_str());
      std::abort();
    }
  }
  return 0;
}
