#include "shell/clip_probe.h"

#include <gtest/gtest.h>

#include <vector>

namespace scrivlane::shell {
namespace {

TEST(ClipPageLoad, RunsTheScriptOnEachPageOnceCommittedForAFewPagesOnly) {
  const PageLoadHook hook{"c0123456789abcdef0123456789abcdef"};
  std::vector<std::string> evaluated;
  const EvaluateIsolated evaluate = [&](std::string script) { evaluated.push_back(std::move(script)); };
  on_page_load(hook, PageLoad::Started, evaluate);
  EXPECT_TRUE(evaluated.empty());
  // Without waiting for the page's sub-resources.
  on_page_load(hook, PageLoad::Committed, evaluate);
  EXPECT_EQ(evaluated.size(), 1u);
  on_page_load(hook, PageLoad::Finished, evaluate);
  EXPECT_EQ(evaluated.size(), 1u);
  // The page sends the reader on (a script, a meta refresh): the page it lands on is clipped, up to a
  // few pages, so a page that bounces the probe round cannot keep it busy.
  for (int page = 2; page <= kMaxProbePages + 3; ++page) {
    on_page_load(hook, PageLoad::Started, evaluate);
    on_page_load(hook, PageLoad::Committed, evaluate);
    on_page_load(hook, PageLoad::Finished, evaluate);
  }
  ASSERT_EQ(evaluated.size(), static_cast<std::size_t>(kMaxProbePages));
  EXPECT_NE(evaluated[0].find("const key = 'c0123456789abcdef0123456789abcdef';"), std::string::npos);
  EXPECT_EQ(evaluated[0].find("CLIP_KEY"), std::string::npos);
}

TEST(ClipPageLoad, AFailedFirstLoadIsNeverClipped) {
  const PageLoadHook hook{"c1"};
  int runs = 0;
  const EvaluateIsolated evaluate = [&](std::string) { ++runs; };
  on_page_load(hook, PageLoad::Started, evaluate);
  on_page_load(hook, PageLoad::Failed, evaluate);
  // The load that follows a failure shows no page of the site.
  on_page_load(hook, PageLoad::Committed, evaluate);
  on_page_load(hook, PageLoad::Finished, evaluate);
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace scrivlane::shell
