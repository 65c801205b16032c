#include "app/session/highlight.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scrivlane::session {
namespace {

md::Block code_block(std::string language, std::string literal) {
  md::Block block;
  block.code = md::CodeBlock{std::move(language), std::move(literal)};
  return block;
}

// Enough code in several languages that the blocks go to the worker pool; each block's HTML must be
// what it is when highlighted alone, whichever thread took it and in whatever order.
TEST(HighlightCodeBlocks, ManyBlocksOnThePoolEqualOneByOne) {
  const std::vector<std::pair<std::string, std::string>> samples = {
      {"cpp", "#include <vector>\nint main() { std::vector<int> v{1, 2}; return v[0] + 'x'; }\n"},
      {"python", "def f(x):\n    \"\"\"doc\"\"\"\n    return [y * 2 for y in x if y]  # comment\n"},
      {"js", "const f = async (a) => { await g(`t ${a}`); return /re+/g.test(a); };\n"},
      {"json", "{\"a\": [1, 2.5, true, null], \"b\": {\"c\": \"d\\n\"}}\n"},
      {"sh", "for f in *.md; do\n  echo \"$f\" | grep -q x && rm -- \"$f\"\ndone\n"},
      {"", "plain <text> & more\n"},
      {"no-such-language", "a < b\n"},
  };
  std::vector<md::Block> blocks;
  for (int i = 0; i < 5000; ++i) {
    const auto& [language, code] = samples[static_cast<std::size_t>(i) % samples.size()];
    blocks.push_back(code_block(language, std::string(static_cast<std::size_t>(1 + i % 4), '\n') + code));
  }
  std::vector<const md::Block*> pointers;
  for (const md::Block& block : blocks) pointers.push_back(&block);
  const std::vector<std::string> together = highlight_code_blocks(pointers);
  ASSERT_EQ(together.size(), blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(together[i], highlight_block(blocks[i]));
  }
  EXPECT_TRUE(highlight_code_blocks({}).empty());
}

}  // namespace
}  // namespace scrivlane::session
